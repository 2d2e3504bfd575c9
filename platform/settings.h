// The settings the sysop gives in the environment, one row each: the only
// place they are written down. platform_setting reads a setting through its
// row; the README's list of settings is checked against these rows.
//
// Every setting takes an empty value as unset. A setting of words takes
// only those words (in either letter case where the row says so); any other
// value is taken as unset too, so a misspelt word leaves the default.
#pragma once

#include <string>
#include <string_view>

struct setting_row {
    const char* name;
    const char* words;        // the accepted words, separated by one space; "" for a free value
    const char* kind;         // a free value's kind, "a device" or "a directory"; "" for words
    bool any_case;            // the words are taken in either letter case
    const char* fallback;     // what platform_setting gives when unset; "" leaves the choice to the reader
    const char* default_is;   // the default as the README states it
    const char* what;         // what it does
};

inline constexpr setting_row settings_table[] = {
    {"QUILLANE_CHARSET", "cp437 utf8 utf-8 auto", "", true, "",
     "auto, except cp437 on a pipe or a file",
     "the caller's character set; auto asks the caller's terminal once before the greeting"},
    {"QUILLANE_TELNET", "on off", "", true, "",
     "on for a TCP socket, off otherwise",
     "whether the add-on speaks telnet on the caller's connection"},
    {"QUILLANE_COM1", "", "a device", false, "/dev/ttyS0", "/dev/ttyS0", "the serial device of COM1 (port 1 or 1016)"},
    {"QUILLANE_COM2", "", "a device", false, "/dev/ttyS1", "/dev/ttyS1", "the serial device of COM2 (port 2 or 760)"},
    {"QUILLANE_COM3", "", "a device", false, "/dev/ttyS2", "/dev/ttyS2", "the serial device of COM3 (port 3 or 1000)"},
    {"QUILLANE_COM4", "", "a device", false, "/dev/ttyS3", "/dev/ttyS3", "the serial device of COM4 (port 4 or 744)"},
    {"QUILLANE_CONFINE", "off", "", false, "",
     "confined",
     "off leaves the add-on, quillane-setup and quillane-console unconfined"},
    {"QUILLANE_STATE_DIR", "", "a directory", false, "/var/lib/quillane/", "/var/lib/quillane/",
     "where quillane-setup records the host directories it installed into"},
};

// The row of the setting `name`; std::logic_error for a name no row has, a
// fault of the code that asked.
const setting_row& setting_named(std::string_view name);

// What a setting gives for the environment's `value` (nullptr: unset): the
// accepted word as the row writes it, or the free value; the fallback when
// the value is unset, empty or not an accepted word.
std::string setting_taken(const setting_row& row, const char* value);
