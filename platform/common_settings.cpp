// Reading a setting through its row of the settings table.
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace {

// Each byte of `value` is the word's byte, an ASCII letter also in upper
// case.
bool same_word_any_case(std::string_view value, std::string_view word) {
    if (value.size() != word.size()) return false;
    for (std::size_t i = 0; i < value.size(); ++i)
        if ((value[i] | 0x20) != word[i]) return false;
    return true;
}

}  // namespace

const setting_row& setting_named(std::string_view name) {
    for (const setting_row& row : settings_table)
        if (name == row.name) return row;
    throw std::logic_error("no setting is named " + std::string(name));
}

std::string setting_taken(const setting_row& row, const char* value) {
    if (!value || !*value) return row.fallback;
    std::string_view words = row.words;
    if (words.empty()) return value;
    for (std::size_t start = 0; start < words.size();) {
        std::size_t end = words.find(' ', start);
        if (end == std::string_view::npos) end = words.size();
        std::string_view word = words.substr(start, end - start);
        if (row.any_case ? same_word_any_case(value, word) : word == value) return std::string(word);
        start = end + 1;
    }
    return row.fallback;
}
