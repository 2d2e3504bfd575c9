// The settings table and the reading of a setting through its row: the words
// a setting takes, its fallback, and a name without a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

}  // namespace
