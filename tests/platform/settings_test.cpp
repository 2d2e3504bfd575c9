// The settings table and the reading of a setting through its row: the words
// a setting takes, its fallback, a name without a row; and the README's list
// of settings against the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/script.h"
#include "platform/settings.h"

namespace {

std::vector<std::string> words_of(const setting_row& row) {
    std::vector<std::string> words;
    std::istringstream in(row.words);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(settings_table, every_row_is_whole) {
    std::set<std::string> names;
    for (const setting_row& row : settings_table) {
        const std::string name = row.name;
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind("QUILLANE_", 0), 0u);
        EXPECT_TRUE(names.insert(name).second) << "named twice";
        const std::vector<std::string> words = words_of(row);
        // Either words or a kind of free value, never both.
        EXPECT_NE(words.empty(), std::string(row.kind).empty());
        EXPECT_NE(std::string(row.default_is), "");
        EXPECT_NE(std::string(row.what), "");
        // One space between words: a doubled one would make an empty word.
        EXPECT_EQ(std::string(row.words).find("  "), std::string::npos);
        // Words taken in any case are compared in lower case.
        if (row.any_case) {
            for (const std::string& word : words)
                for (char c : word) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << word;
        }
        const std::string fallback = row.fallback;
        if (words.empty()) {
            // A free value falls back to the default the README states.
            EXPECT_EQ(fallback, row.default_is);
        } else if (!fallback.empty()) {
            EXPECT_NE(std::find(words.begin(), words.end(), fallback), words.end()) << fallback;
        }
    }
}

struct taken_case {
    const char* name;
    const char* value;       // nullptr: unset
    const char* expected;
};

TEST(setting_taken, words_values_and_fallbacks) {
    const taken_case cases[] = {
        {"QUILLANE_CHARSET", nullptr, ""},
        {"QUILLANE_CHARSET", "", ""},
        {"QUILLANE_CHARSET", "cp437", "cp437"},
        {"QUILLANE_CHARSET", "UTF8", "utf8"},
        {"QUILLANE_CHARSET", "Utf-8", "utf-8"},
        {"QUILLANE_CHARSET", "AUTO", "auto"},
        {"QUILLANE_CHARSET", "latin1", ""},      // not a word: as unset
        {"QUILLANE_CHARSET", "utf", ""},          // a word's beginning is not the word
        {"QUILLANE_CHARSET", "utf88", ""},
        {"QUILLANE_CHARSET", " utf8", ""},
        {"QUILLANE_TELNET", "On", "on"},
        {"QUILLANE_TELNET", "OFF", "off"},
        {"QUILLANE_TELNET", "yes", ""},
        {"QUILLANE_CONFINE", "off", "off"},
        {"QUILLANE_CONFINE", "OFF", ""},          // only the lower-case word turns it off
        {"QUILLANE_CONFINE", "on", ""},
        {"QUILLANE_COM1", nullptr, "/dev/ttyS0"},
        {"QUILLANE_COM2", "", "/dev/ttyS1"},
        {"QUILLANE_COM3", nullptr, "/dev/ttyS2"},
        {"QUILLANE_COM4", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"QUILLANE_STATE_DIR", nullptr, "/var/lib/quillane/"},
        {"QUILLANE_STATE_DIR", "", "/var/lib/quillane/"},
        {"QUILLANE_STATE_DIR", "/srv/state", "/srv/state"},
    };
    for (const taken_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + (c.value ? c.value : "(unset)"));
        EXPECT_EQ(setting_taken(setting_named(c.name), c.value), c.expected);
    }
}

TEST(setting_named, a_name_without_a_row_is_a_fault_of_the_caller) {
    EXPECT_EQ(std::string(setting_named("QUILLANE_TELNET").name), "QUILLANE_TELNET");
    for (const char* name : {"QUILLANE_TELNETS", "quillane_telnet", "QUILLANE_COM5", ""}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(setting_named(name), std::logic_error);
        EXPECT_THROW(platform_setting(name), std::logic_error);
        EXPECT_THROW(script_set_setting(name, "x"), std::logic_error);
        EXPECT_THROW(script_set_lasting_setting(name, "x"), std::logic_error);
    }
}

// The scripted platform reads what a test gives through the same rows; a
// visit's setting goes before a lasting one and is forgotten by
// script_reset, the lasting one stays.
TEST(script_settings, a_visits_setting_goes_before_a_lasting_one_until_the_reset) {
    script_reset();
    script_set_setting("QUILLANE_CHARSET", "UTF-8");
    EXPECT_EQ(platform_setting("QUILLANE_CHARSET"), "utf-8");
    script_set_setting("QUILLANE_CHARSET", "latin1");
    EXPECT_EQ(platform_setting("QUILLANE_CHARSET"), "");
    EXPECT_EQ(platform_setting("QUILLANE_COM2"), "/dev/ttyS1");

    script_set_lasting_setting("QUILLANE_TELNET", "off");
    script_set_lasting_setting("QUILLANE_CHARSET", "cp437");
    script_set_setting("QUILLANE_TELNET", "on");
    script_set_setting("QUILLANE_CHARSET", "auto");
    EXPECT_EQ(platform_setting("QUILLANE_TELNET"), "on");
    EXPECT_EQ(platform_setting("QUILLANE_CHARSET"), "auto");
    script_reset();
    EXPECT_EQ(platform_setting("QUILLANE_TELNET"), "off");
    EXPECT_EQ(platform_setting("QUILLANE_CHARSET"), "cp437");
    script_set_lasting_setting("QUILLANE_TELNET", "");
    script_set_lasting_setting("QUILLANE_CHARSET", "");
    EXPECT_EQ(platform_setting("QUILLANE_TELNET"), "");
    EXPECT_EQ(platform_setting("QUILLANE_CHARSET"), "");
}

// ---------------------------------------------------------------------------
// The README's list of settings: the table under "## Settings", one row a
// setting, `| name | values | default | what it does |`.

std::string source_file(const std::string& name) {
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream in(root / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The texts in backticks, in order.
std::vector<std::string> backticked(const std::string& cell) {
    std::vector<std::string> quoted;
    for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
        std::size_t close = cell.find('`', open + 1);
        if (close == std::string::npos) break;
        quoted.push_back(cell.substr(open + 1, close - open - 1));
        open = close;
    }
    return quoted;
}

std::string without_backticks(std::string cell) {
    cell.erase(std::remove(cell.begin(), cell.end(), '`'), cell.end());
    return cell;
}

struct readme_setting {
    std::string values, default_is;
};

// The rows of the settings section by the setting they name; a name listed
// twice is a failure.
std::map<std::string, readme_setting> readme_settings(const std::string& readme) {
    std::map<std::string, readme_setting> rows;
    const std::string heading = "\n## Settings\n";
    std::size_t start = readme.find(heading);
    if (start == std::string::npos) {
        ADD_FAILURE() << "the README has no section \"## Settings\"";
        return rows;
    }
    start += heading.size();
    std::size_t end = readme.find("\n## ", start);
    std::istringstream section(readme.substr(start, end == std::string::npos ? std::string::npos : end - start));
    for (std::string line; std::getline(section, line);) {
        if (line.rfind("| `QUILLANE_", 0) != 0) continue;
        std::vector<std::string> cells;
        std::istringstream parts(line.substr(1));
        for (std::string cell; std::getline(parts, cell, '|');) cells.push_back(trimmed(cell));
        if (cells.size() != 4) {
            ADD_FAILURE() << "not four cells: " << line;
            continue;
        }
        const std::string name = without_backticks(cells[0]);
        if (!rows.emplace(name, readme_setting{cells[1], cells[2]}).second) ADD_FAILURE() << name << " is listed twice";
    }
    return rows;
}

TEST(readme_settings, list_every_row_of_the_table_with_its_values_and_default) {
    std::map<std::string, readme_setting> listed = readme_settings(source_file("README.md"));
    for (const setting_row& row : settings_table) {
        SCOPED_TRACE(row.name);
        auto found = listed.find(row.name);
        if (found == listed.end()) {
            ADD_FAILURE() << "not in the README's list of settings";
            continue;
        }
        const readme_setting& r = found->second;
        if (std::string(row.words).empty()) {
            EXPECT_EQ(r.values, row.kind);
        } else {
            EXPECT_EQ(backticked(r.values), words_of(row)) << r.values;
            EXPECT_EQ(r.values.find("(any case)") != std::string::npos, row.any_case) << r.values;
        }
        EXPECT_EQ(without_backticks(r.default_is), row.default_is);
        listed.erase(found);
    }
    for (const auto& [name, r] : listed) ADD_FAILURE() << "the README lists " << name << ", which no row of the table has";
}

// The QUILLANE_ name that starts at `at`: capitals, digits and '_'.
std::string name_at(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) ||
                                 std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_'))
        ++end;
    return text.substr(at, end - at);
}

// Anywhere in the README, a QUILLANE_ name is a setting of the table, a
// build option or cache entry of CMakeLists.txt, or one of the test suite's
// own variables (read by the tests, never by the programs).
TEST(readme_settings, every_name_the_readme_gives_is_known) {
    std::set<std::string> known = {"QUILLANE_STRESS_NODES", "QUILLANE_STRESS_ROUNDS", "QUILLANE_STRESS_KEEP",
                                   "QUILLANE_WRITE_SCREENS"};
    for (const setting_row& row : settings_table) known.insert(row.name);
    const std::string cmake = source_file("CMakeLists.txt");
    ASSERT_FALSE(cmake.empty());
    // option(QUILLANE_X ...) and set(QUILLANE_X ... CACHE ...).
    int build_names = 0;
    for (const char* opening : {"option(", "set("}) {
        const std::string start = std::string(opening) + "QUILLANE_";
        for (std::size_t at = cmake.find(start); at != std::string::npos; at = cmake.find(start, at + 1)) {
            const std::string name = name_at(cmake, at + std::strlen(opening));
            const std::string call = cmake.substr(at, cmake.find(')', at) - at);
            if (opening[0] == 's' && call.find(" CACHE ") == std::string::npos) continue;
            known.insert(name);
            ++build_names;
        }
    }
    EXPECT_GT(build_names, 0) << "no option found in CMakeLists.txt";

    const std::string readme = source_file("README.md");
    ASSERT_FALSE(readme.empty());
    std::set<std::string> unknown;
    for (std::size_t at = readme.find("QUILLANE_"); at != std::string::npos; at = readme.find("QUILLANE_", at + 1)) {
        const std::string name = name_at(readme, at);
        if (!known.count(name)) unknown.insert(name);
    }
    for (const std::string& name : unknown) ADD_FAILURE() << "the README names " << name << ", which is no setting";
}

}  // namespace
