// What a visit asks the platform to confine it to, and when: once, after the
// start-up reads and before the name list, with the node directory (the
// current one), the data directory, the news file's directory and the files
// the visit goes on using.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/script.h"
#include "tests/support/visit.h"

namespace {

bool asked_for(const script_confinement& c, const std::string& path, unsigned rights, confine_kind kind) {
    return std::any_of(c.allowed.begin(), c.allowed.end(), [&](const confine_path& p) {
        return p.path == path && p.rights == rights && p.kind == kind;
    });
}

const unsigned read_write = confine_read | confine_write;

TEST(confine_request, a_visit_asks_once_for_its_three_directories_and_its_files) {
    test_host h = make_test_host(remote_caller());
    caller_types({" "});
    script_caller("*", 1.5);
    EXPECT_EQ(run_visit(h), 0);
    ASSERT_NE(caller_text().find("Location: Hall in the Quillane"), std::string::npos);
    const std::vector<script_confinement> asked = script_confinements();
    ASSERT_EQ(asked.size(), 1u);
    const script_confinement& c = asked[0];
    EXPECT_EQ(c.what, "the node, data and news directories");
    EXPECT_TRUE(c.port_was_open) << "asked before the caller's line was opened";
    const std::string news_dir = h.news.substr(0, h.news.rfind('/') + 1);
    struct wanted {
        std::string path;
        unsigned rights;
        confine_kind kind;
    } rows[] = {
        {".", read_write, confine_kind::tree},
        {h.data, read_write, confine_kind::tree},
        {news_dir, read_write, confine_kind::tree},
        {h.data + "PLAYERS.DAT", read_write, confine_kind::file},
        {h.data + "NAMELIST.DAT", confine_read, confine_kind::file},
        {h.data + "Quillane.Dte", read_write, confine_kind::rewritten_file},
        {h.data + "Quillane.Trs", read_write, confine_kind::rewritten_file},
        {h.news, read_write, confine_kind::file},
        {"TimeLeft.0", read_write, confine_kind::rewritten_file},
        {"quillane-visits.0", read_write, confine_kind::rewritten_file},
    };
    for (const wanted& w : rows) EXPECT_TRUE(asked_for(c, w.path, w.rights, w.kind)) << w.path;
    EXPECT_EQ(c.allowed.size(), std::size(rows));
    // Nothing asked is executable or reachable by connecting.
    for (const confine_path& p : c.allowed) EXPECT_EQ(p.rights & confine_connect, 0u) << p.path;
}

// The visits that end before start-up is through never ask; one whose
// caller is not in the name list has asked before the list was read.
TEST(confine_request, asked_only_once_the_start_up_reads_are_done) {
    struct row {
        const char* what;
        const char* command_line;
        const char* removed;   // a data file taken away first, or nullptr
        std::size_t asks;
    } rows[] = {
        {"usage", "/QUIET", nullptr, 0},
        {"item tables missing", "N0", "Stuff.Dat", 0},
        {"name list missing", "N0", "NAMELIST.DAT", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        test_host h = make_test_host(remote_caller());
        if (r.removed) {
            ASSERT_EQ(std::remove((h.data + r.removed).c_str()), 0);
        }
        EXPECT_EQ(run_visit(h, r.command_line), 0);
        EXPECT_EQ(script_confinements().size(), r.asks);
    }
}

}  // namespace
