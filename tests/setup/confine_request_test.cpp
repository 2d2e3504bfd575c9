// What quillane-setup confines itself to, by its arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/script.h"
#include "setup/setup.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the list of paths, rights and kinds that setup_confinement derives from an argument list
// and the state directory setting. For each row the test stores the setting, calls the function
// and hands the result to the comparison, which goes entry by entry, so a change of order fails as
// well as a missing path. The menu and a wrong argument count yield an empty list.
struct wanted {
    std::string path;
    unsigned rights;
    confine_kind kind;
};

// The sizes are compared first because one index walks both vectors.
bool same(const std::vector<confine_path>& got, const std::vector<wanted>& expected) {
    if (got.size() != expected.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i].path != expected[i].path || got[i].rights != expected[i].rights || got[i].kind != expected[i].kind)
            return false;
    return true;
}

TEST(setup_confinement, the_directories_of_the_arguments_and_the_record_of_hosts) {
    temp_dir host, addon, state;
    ASSERT_FALSE(host.path.empty());
    const unsigned rw = confine_read | confine_write;
    // An install makes a missing state directory before it is confined, so
    // the record can still be written; an uninstall leaves it missing.
    const std::string missing_state = host.path + "no-such-state/";
    // Lies inside the add-on directory, whose own entry grants reading alone, so the state
    // directory needs its separate entry to be written.
    const std::string made_state = addon.path + "made-state/";
    struct row {
        const char* what;
        std::vector<std::string> args;
        std::string state_dir;
        std::vector<wanted> expected;
    } rows[] = {
        {"the menu", {}, state.path, {}},
        {"usage", {"--install", host.path}, state.path, {}},
        {"install",
         {"--install", host.path, addon.path},
         made_state,
         {{host.path, rw, confine_kind::tree},
          {host.path + "IGM.DAT", rw, confine_kind::rewritten_file},
          {addon.path, confine_read, confine_kind::tree},
          {made_state, rw, confine_kind::tree}}},
        {"uninstall without a state directory",
         {"--uninstall", host.path},
         missing_state,
         {{host.path, rw, confine_kind::tree},
          {host.path + "IGM.DAT", rw, confine_kind::rewritten_file}}},
        {"uninstall with a record of hosts",
         {"--uninstall", host.path},
         state.path,
         {{host.path, rw, confine_kind::tree},
          {host.path + "IGM.DAT", rw, confine_kind::rewritten_file},
          {state.path, rw, confine_kind::tree}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        script_set_lasting_setting("QUILLANE_STATE_DIR", r.state_dir);
        EXPECT_TRUE(same(setup_confinement(r.args), r.expected));
    }
    // The setting outlasts the test, and left alone it would point later tests at a removed
    // temporary directory.
    script_set_lasting_setting("QUILLANE_STATE_DIR", "");
    EXPECT_FALSE(file_is_directory(missing_state));
}

}  // namespace
