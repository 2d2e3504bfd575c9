// Where setup records the hosts it installed into: the state directory
// setting, given for one visit or lasting across visits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "demo/host_writer.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "setup/setup.h"
#include "tests/support/temp_dir.h"

namespace {

struct directory_case {
    const char* setting;
    const char* directory;
};

TEST(host_record, the_state_directory_setting_ends_with_a_slash) {
    const directory_case cases[] = {
        {"/srv/quillane", "/srv/quillane/"},
        {"/srv/quillane/", "/srv/quillane/"},
        {"", "/var/lib/quillane/"},
    };
    for (const directory_case& c : cases) {
        SCOPED_TRACE(c.setting);
        script_reset();
        script_set_setting("QUILLANE_STATE_DIR", c.setting);
        EXPECT_EQ(host_record_directory(), c.directory);
        EXPECT_EQ(host_record_path(), std::string(c.directory) + "hosts");
    }
    script_reset();
}

// An install records its host where the visit's setting says; the next
// visit has only the lasting setting, and records there.
TEST(host_record, a_visits_state_directory_goes_with_the_visit) {
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string host = dir.file("host/"), addon = dir.file("addon/");
    for (const std::string& d : {host, addon, dir.file("visit"), dir.file("lasting")})
        std::filesystem::create_directories(d);
    write_bytes(addon + "QUILLANE.EXE", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((addon + "QUILLANE.EXE").c_str(), 0755), 0);

    script_reset();
    script_set_lasting_setting("QUILLANE_STATE_DIR", dir.file("lasting"));
    script_set_setting("QUILLANE_STATE_DIR", dir.file("visit"));
    ASSERT_EQ(host_record_directory(), dir.file("visit/"));   // never the machine's record
    EXPECT_EQ(setup_main({"--install", host, addon}), 0);
    EXPECT_EQ(read_bytes(dir.file("visit/hosts")), host + "\n");
    EXPECT_FALSE(dir.has("lasting/hosts"));

    script_reset();
    ASSERT_EQ(host_record_directory(), dir.file("lasting/"));
    EXPECT_EQ(setup_main({"--uninstall", host}), 0);
    EXPECT_EQ(read_bytes(dir.file("visit/hosts")), host + "\n");   // this visit never looked there
    EXPECT_EQ(setup_main({"--install", host, addon}), 0);
    EXPECT_EQ(read_bytes(dir.file("lasting/hosts")), host + "\n");

    script_set_lasting_setting("QUILLANE_STATE_DIR", "");
    script_reset();
    EXPECT_EQ(host_record_directory(), "/var/lib/quillane/");
}

}  // namespace
