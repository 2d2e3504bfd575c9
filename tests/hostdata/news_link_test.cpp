// The news file wherever the host configuration puts it, replaced by a link:
// a whole visit whose dig makes the news, on the scripted platform (its clock
// fixes the draws). Another user's link to a file of the BBS user's ends the
// visit through the run-time error report with that file untouched; the BBS
// user's own link is followed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "addon/frame/frame.h"
#include "platform/script.h"
#include "tests/support/made_user.h"
#include "tests/support/visit.h"

namespace {

// A time of day whose seed makes the visit's dig find the wish (the catcher
// is drawn first, then the outcome: 2 or 3 of 6 is a find).
double time_of_a_find() {
    for (int t = 8 * 3600; t < 20 * 3600; ++t) {
        random_seed(-static_cast<double>(t));
        random_draw(5);
        int outcome = random_draw(6);
        if (outcome == 2 || outcome == 3) return t;
    }
    ADD_FAILURE() << "no time found";
    return 12 * 3600;
}

bool reported(const std::string& line) {
    for (const std::string& r : script_reports())
        if (r.find(line) != std::string::npos) return true;
    return false;
}

TEST(news_link, another_users_link_ends_the_visit_and_the_bbs_users_own_is_written) {
    made_user neighbour("qnews");
    if (!neighbour.user) GTEST_SKIP() << neighbour.why_not;
    const std::string profile = "PATH=/usr/bin\n";
    for (const link_owner_case& o : link_owner_cases(*neighbour.user)) {
        SCOPED_TRACE(o.what);
        test_host h = make_test_host(remote_caller());
        const std::string home = h.dir.file("home/");
        std::filesystem::create_directories(home);
        write_bytes(home + ".profile", profile);
        std::filesystem::create_symlink(home + ".profile", h.news);
        ASSERT_EQ(::lchown(h.news.c_str(), o.uid, o.gid), 0);

        script_reset(time_of_a_find());
        caller_types({"x", "D", "1"});
        caller_types_line("gold coins");
        caller_types({"x", "*"});
        EXPECT_EQ(run_visit(h), 0);
        std::string out = caller_text();
        ASSERT_NE(out.find("You do indeed find"), std::string::npos) << out;
        EXPECT_TRUE(std::filesystem::is_symlink(h.news));
        if (o.followed) {
            EXPECT_FALSE(reported("SYSOP: A run-time error ended this visit."));
            EXPECT_NE(read_bytes(home + ".profile").find("found `!gold coins"), std::string::npos);
        } else {
            EXPECT_TRUE(reported("SYSOP: A run-time error ended this visit."));
            EXPECT_TRUE(reported("Possible: "));
            EXPECT_EQ(read_bytes(home + ".profile"), profile);
        }
    }
}

}  // namespace
