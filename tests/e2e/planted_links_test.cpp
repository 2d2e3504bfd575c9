// Links planted in the BBS's directories by another user of the machine: the
// real add-on, run as a BBS runs it, must neither read nor write through a
// link of another user's to a file of the BBS user's; the visit ends through
// the report that file's failure has, and the file the link names is left
// byte for byte. The same link made by the BBS user itself is followed.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "tests/support/made_user.h"
#include "tests/support/stress_driver.h"

namespace {

using namespace stress;
namespace fs = std::filesystem;

const char* const run_time_report = "SYSOP: A run-time error ended this visit.";
const char* const item_report = "SYSOP: The item file could not be read.";
const char* const name_list_report = "SYSOP: The name list could not be read.";
const char* const fatal_report = "Sysop: Fatal Error encountered!";
const char* const hall_marker = "Hall in the Quillane";

struct planted_case {
    const char* name;          // the add-on's file
    bool in_node_directory;    // else in the data directory
    std::vector<std::string> report;   // lines the sysop is shown, on standard error at the end
};

const std::vector<planted_case>& planted_cases() {
    static const std::vector<planted_case> cases = {
        {"KRAZIUM.1", true, {fatal_report}},
        {"MODEM.1", true, {fatal_report}},
        {"TimeLeft.1", true, {fatal_report}},
        {"Modulex.dat", false, {fatal_report}},
        {"Stuff.Dat", false, {item_report, "Possible: STUFF.DAT is i/c."}},
        {"NAMELIST.DAT", false, {name_list_report}},
        {"PLAYERS.DAT", false, {run_time_report, "Possible: Unknown"}},
        {"Quillane.Dte", false, {run_time_report, "Possible: Unknown"}},
        {"Quillane.Trs", false, {run_time_report, "Possible: Unknown"}},
    };
    return cases;
}

// One visit: the greeting's key answered, and from the hall straight out.
// True when the hall was reached.
bool visit(door& d, const shared_host& host, std::string& failure) {
    if (!start_visitor(d, host, 0)) {
        failure = "cannot start the add-on";
        return false;
    }
    bool hall = false;
    if (d.wait_for(any_key_marker)) {
        d.send(" ");
        if (d.wait_for(hall_marker) && d.wait_for(prompt_marker)) {
            hall = true;
            d.send("*");
        }
    }
    if (!d.wait_exit(marker_deadline)) failure = "the visit did not end: " + d.tail();
    else if (d.status_text() != "exit 0") failure = d.status_text();
    return hall;
}

class planted_links : public ::testing::TestWithParam<std::size_t> {};

TEST_P(planted_links, another_users_link_is_refused_and_the_bbs_users_own_followed) {
    ::signal(SIGPIPE, SIG_IGN);
    const planted_case& c = planted_cases().at(GetParam());
    SCOPED_TRACE(c.name);
    made_user neighbour("qplant");
    if (!neighbour.user) GTEST_SKIP() << neighbour.why_not;

    for (const link_owner_case& o : link_owner_cases(*neighbour.user)) {
        SCOPED_TRACE(o.what);
        temp_dir dir = host_dir("quillane-planted");
        ASSERT_FALSE(dir.path.empty());
        shared_host host = make_shared_host(dir.path, 1);
        // The real file moves to the BBS user's home, readable by that user
        // only; the link takes its place.
        const std::string place = (c.in_node_directory ? host.node_dirs[0] : host.data) + c.name;
        const std::string home = dir.path + "home/";
        fs::create_directories(home);
        const std::string target = home + c.name;
        fs::rename(place, target);
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        fs::create_symlink(target, place);
        ASSERT_EQ(::lchown(place.c_str(), o.uid, o.gid), 0);
        const std::string before = read_bytes(target);

        door d;
        std::string failure;
        bool hall = visit(d, host, failure);
        EXPECT_EQ(failure, "");
        std::string reports = read_bytes(host.node_dirs[0] + "stderr.txt");
        EXPECT_TRUE(fs::is_symlink(place));
        if (o.followed) {
            EXPECT_TRUE(hall) << d.tail();
            for (const char* report : {run_time_report, item_report, name_list_report, fatal_report})
                EXPECT_EQ(reports.find(report), std::string::npos) << reports;
        } else {
            EXPECT_FALSE(hall) << d.tail();
            for (const std::string& line : c.report) EXPECT_NE(reports.find(line), std::string::npos) << reports;
            EXPECT_EQ(read_bytes(target), before) << "written through the link";
            // Nothing of the file reached the caller either.
            EXPECT_EQ(d.transcript.find(before.substr(0, std::min<std::size_t>(before.size(), 40))),
                      std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(files, planted_links, ::testing::Range<std::size_t>(0, 9),
                         [](const ::testing::TestParamInfo<std::size_t>& instance) {
                             std::string name;
                             for (char ch : std::string(planted_cases().at(instance.param).name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

}  // namespace
