// Host files that fail in the middle of a visit: the data directory moved
// away, or a file replaced by a directory (the tests run as root, for whom
// permissions stop nothing). The error trap must report it to the sysop, the
// visit must end with status 0, and no file may be left corrupted.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "tests/support/stress_driver.h"
#include "tests/support/viewer_churn.h"

namespace {

using namespace stress;
namespace fs = std::filesystem;

const char* const run_time_report = "SYSOP: A run-time error ended this visit.";
const char* const fatal_report = "Sysop: Fatal Error encountered!";

struct walk_step {
    const char* marker;   // shown before the keys go
    std::string keys;
    bool line = false;    // the keys are a line: wait for its cursor too
};

struct failing_file_case {
    const char* name;
    std::vector<walk_step> walk;     // the last step's keys go after the file broke
    std::function<void(const shared_host&)> break_file;
    // Where the player file is found afterwards, relative to the data directory's parent.
    const char* player_file_after;
    std::function<void(host_player&)> change;   // what the visit leaves in the caller's record
    bool fatal;                      // the report itself fails: the record cannot be saved
};

void replace_by_directory(const std::string& path, const std::string& keep) {
    if (!keep.empty()) fs::rename(path, keep);
    else fs::remove(path);
    fs::create_directory(path);
}

const std::vector<failing_file_case>& failing_file_cases() {
    static const std::vector<failing_file_case> cases = {
        {"data directory moved away at the hall",
         {{any_key_marker, " "}, {prompt_marker, "W"}},
         [](const shared_host& h) { fs::rename(h.root + "DATA", h.root + "MOVED"); },
         "MOVED/PLAYERS.DAT",
         [](host_player& p) { set_flag_at(p, 13, '+'); },
         true},
        {"player file replaced by a directory at the hall",
         {{any_key_marker, " "}, {prompt_marker, "W"}},
         [](const shared_host& h) { replace_by_directory(h.data + "PLAYERS.DAT", h.data + "PLAYERS.KEEP"); },
         "DATA/PLAYERS.KEEP",
         [](host_player& p) { set_flag_at(p, 13, '+'); },
         true},
        {"trash list replaced by a directory as the dig starts",
         {{any_key_marker, " "}, {prompt_marker, "D"}, {prompt_marker, "1"}},
         [](const shared_host& h) { replace_by_directory(h.data + "Quillane.Trs", ""); },
         "DATA/PLAYERS.DAT",
         [](host_player& p) { set_flag_at(p, 19, 'i'); },
         false},
        {"name list replaced by a directory at the patient files",
         {{any_key_marker, " "}, {prompt_marker, "W"}, {prompt_marker, "W"}, {prompt_marker, "E"},
          {prompt_marker, "L"}, {"(complete or partial name)? ", "Inmate 001\r", true}},
         [](const shared_host& h) { replace_by_directory(h.data + "NAMELIST.DAT", h.data + "NAMELIST.KEEP"); },
         "DATA/PLAYERS.DAT",
         [](host_player&) {},
         false},
    };
    return cases;
}

// Each case runs as a test of its own: the error reports pause for seconds.
class stress_files : public ::testing::TestWithParam<std::size_t> {};

TEST_P(stress_files, failing_host_file_ends_the_visit_with_a_report) {
    ::signal(SIGPIPE, SIG_IGN);
    const failing_file_case& c = failing_file_cases().at(GetParam());
    SCOPED_TRACE(c.name);
    {
        temp_dir dir = host_dir();
        ASSERT_FALSE(dir.path.empty());
        shared_host host = make_shared_host(dir.path, 2);
        // Sysop viewers come and go on the node while it fails and reports.
        viewer_churn viewers({host.node_dirs[0]});
        door d;
        ASSERT_TRUE(start_visitor(d, host, 0));
        for (std::size_t i = 0; i < c.walk.size(); ++i) {
            const walk_step& s = c.walk[i];
            ASSERT_TRUE(d.wait_for(s.marker)) << "waiting for " << s.marker << "\n" << d.tail();
            if (s.line) {
                ASSERT_TRUE(d.wait_for(line_cursor)) << d.tail();
            }
            if (i + 1 == c.walk.size()) c.break_file(host);
            d.send(s.keys);
        }
        ASSERT_TRUE(d.wait_exit(marker_deadline)) << d.tail();
        EXPECT_EQ(d.status_text(), "exit 0");
        viewers.finish();
        for (const std::string& f : viewers.failures) ADD_FAILURE() << f;

        // The sysop's reports, repeated on standard error at the end.
        std::string reports = read_bytes(host.node_dirs[0] + "stderr.txt");
        EXPECT_NE(reports.find(run_time_report), std::string::npos) << reports;
        EXPECT_NE(reports.find("Possible: Unknown"), std::string::npos) << reports;
        EXPECT_EQ(reports.find(fatal_report) != std::string::npos, c.fatal) << reports;
        // Nothing the failed step could not finish reached the caller.
        EXPECT_EQ(d.plain.find(run_time_report), std::string::npos);

        // The player file: the caller's record as last saved, the rest untouched.
        std::string expected;
        for (std::size_t i = 0; i < host.players.size(); ++i) {
            host_player p = host.players[i];
            if (static_cast<int>(i) == host.bystanders) c.change(p);
            expected += player_record_bytes(p);
        }
        EXPECT_EQ(read_bytes(dir.path + c.player_file_after), expected);
        // No news was due, and none was written.
        EXPECT_EQ(read_bytes(host.news), "");
    }
}

INSTANTIATE_TEST_SUITE_P(cases, stress_files, ::testing::Range<std::size_t>(0, 4),
                         [](const ::testing::TestParamInfo<std::size_t>& instance) {
                             std::string name;
                             for (char ch : std::string(failing_file_cases().at(instance.param).name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

}  // namespace
