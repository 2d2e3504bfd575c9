// The real add-on confines itself once start-up is done: a link the BBS user
// itself makes in the data directory in the middle of a visit (the rule of
// links follows it) still cannot lead the node to a file outside its node,
// data and news directories; the kernel refuses the open, and the visit ends
// through that file's report. With QUILLANE_CONFINE=off the same visit goes
// through the link, which shows the refusal is the confinement's. A link the
// sysop made before the visit keeps working.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/confinement.h"
#include "tests/support/stress_driver.h"

namespace {

using namespace stress;
namespace fs = std::filesystem;

const char* const run_time_report = "SYSOP: A run-time error ended this visit.";
const char* const hall_marker = "Hall in the Quillane";
const char* const confined_line = confined_prefix;
const char* const off_line = confine_off_line;
constexpr std::size_t in_area_offset = 36 + 13 - 1;   // the flag string's 13th place in a record

// QUILLANE_CONFINE for the programs this test starts, put back after.
struct confine_setting {
    explicit confine_setting(const char* value) {
        if (value) ::setenv("QUILLANE_CONFINE", value, 1);
        else ::unsetenv("QUILLANE_CONFINE");
    }
    ~confine_setting() { ::unsetenv("QUILLANE_CONFINE"); }
};

// Up to the hall's prompt after the greeting.
bool reach_hall(door& d) {
    if (!d.wait_for(any_key_marker)) return false;
    d.send(" ");
    return d.wait_for(hall_marker) && d.wait_for(prompt_marker);
}

std::string status_field(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
    return "";
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
    return text;
}

// A file of the data directory replaced, in the middle of the visit, by the
// BBS user's own link to a file outside; then the command that opens it.
struct midvisit_case {
    const char* name;
    const char* file;            // in the data directory
    const char* outside_bytes;   // what the file outside holds
    std::vector<std::string> keys_to_prompts;   // from the hall: each key waits for the next prompt
    std::string last_key;        // opens the file
    std::string shown_if_read;   // what the caller sees of the file when it is read
    bool writes;                 // the command writes through the link (else it reads)
};

const std::vector<midvisit_case>& midvisit_cases() {
    static const std::vector<midvisit_case> cases = {
        // The dig appends the record number to the trash list.
        {"write_trash_list", "Quillane.Trs", " \r\n", {"D"}, "1", "", true},
        // The roster reads the name list; its player shows by name.
        {"read_name_list", "NAMELIST.DAT", "Secret Friend~Warden Ash\r\n", {"W", "W"}, "L", "Warden Ash", false},
    };
    return cases;
}

class confined_visit : public ::testing::TestWithParam<std::size_t> {};

TEST_P(confined_visit, link_made_mid_visit_to_a_file_outside_is_refused_by_the_kernel_unless_turned_off) {
    ::signal(SIGPIPE, SIG_IGN);
    if (landlock_abi() == 0) GTEST_SKIP() << "this kernel has no Landlock";
    const midvisit_case& c = midvisit_cases().at(GetParam());
    for (bool confined : {true, false}) {
        SCOPED_TRACE(confined ? "confined" : "QUILLANE_CONFINE=off");
        confine_setting setting(confined ? nullptr : "off");
        temp_dir dir = host_dir("quillane-confine");
        ASSERT_FALSE(dir.path.empty());
        shared_host host = make_shared_host(dir.path, 1);
        const std::string outside_dir = dir.path + "outside/";
        fs::create_directories(outside_dir);
        const std::string target = outside_dir + c.file;
        write_bytes(target, c.outside_bytes);

        door d;
        ASSERT_TRUE(start_visitor(d, host, 0));
        ASSERT_TRUE(reach_hall(d)) << d.tail();
        // The link is the BBS user's own, so only the confinement stands in its way.
        const std::string place = host.data + c.file;
        fs::remove(place);
        fs::create_symlink(target, place);
        for (const std::string& key : c.keys_to_prompts) {
            d.send(key);
            ASSERT_TRUE(d.wait_for(prompt_marker)) << d.tail();
        }
        const std::size_t shown_before = d.plain.size();
        d.send(c.last_key);
        if (confined) {
            ASSERT_TRUE(d.wait_exit(marker_deadline)) << d.tail();
            EXPECT_EQ(d.status_text(), "exit 0");
            const std::string reports = read_bytes(host.node_dirs[0] + "stderr.txt");
            EXPECT_NE(reports.find(confined_line), std::string::npos) << reports;
            EXPECT_NE(reports.find(run_time_report), std::string::npos) << reports;
            EXPECT_NE(reports.find("Permission denied"), std::string::npos) << reports;
            EXPECT_EQ(read_bytes(target), c.outside_bytes);
            if (!c.shown_if_read.empty()) {
                EXPECT_EQ(d.plain.find(c.shown_if_read, shown_before), std::string::npos) << d.tail();
            }
            // The visit ended by its usual way: the in-area mark is cleared on file.
            const std::string record = record_at(read_bytes(host.data + "PLAYERS.DAT"), host.record_of(0));
            ASSERT_EQ(record.size(), record_size);
            EXPECT_EQ(record[in_area_offset], ' ');
        } else {
            if (c.writes) {
                ASSERT_TRUE(d.wait_for("in the trash can? ")) << d.tail();
                EXPECT_EQ(read_bytes(target),
                          std::string(c.outside_bytes) + std::to_string(host.record_of(0)) + "\r\n");
            } else {
                ASSERT_TRUE(d.wait_for(c.shown_if_read)) << d.tail();
            }
            d.hang_up();
            ASSERT_TRUE(d.wait_exit(marker_deadline));
            const std::string reports = read_bytes(host.node_dirs[0] + "stderr.txt");
            EXPECT_NE(reports.find(off_line), std::string::npos) << reports;
            EXPECT_EQ(reports.find(run_time_report), std::string::npos) << reports;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(files, confined_visit, ::testing::Range<std::size_t>(0, 2),
                         [](const ::testing::TestParamInfo<std::size_t>& instance) {
                             return std::string(midvisit_cases().at(instance.param).name);
                         });

// The news file published elsewhere through the sysop's own link, made
// before the visit: the news lines still reach it.
TEST(confined_news, a_link_made_before_the_visit_still_leads_to_the_news_file) {
    ::signal(SIGPIPE, SIG_IGN);
    if (landlock_abi() == 0) GTEST_SKIP() << "this kernel has no Landlock";
    temp_dir dir = host_dir("quillane-confine-news");
    ASSERT_FALSE(dir.path.empty());
    // Each visitor digs once and makes one nuisance: news follows by chance,
    // so visitors come one after the other until one made it.
    const int visitors = 12;
    shared_host host = make_shared_host(dir.path, visitors);
    const std::string published = dir.path + "published/news.txt";
    fs::create_directories(dir.path + "published");
    write_bytes(published, "");
    fs::remove(host.news);
    fs::create_symlink(published, host.news);

    bool news_made = false;
    for (int k = 0; k < visitors && !news_made; ++k) {
        SCOPED_TRACE(k);
        door d;
        ASSERT_TRUE(start_visitor(d, host, k));
        visit_result r = run_visit(d, plan_for(k, (k + 1) % visitors));
        EXPECT_EQ(r.failure, "") << d.tail();
        ASSERT_TRUE(d.wait_exit(marker_deadline)) << d.tail();
        const std::string reports = read_bytes(host.node_dirs[static_cast<std::size_t>(k)] + "stderr.txt");
        EXPECT_NE(reports.find(confined_line), std::string::npos) << reports;
        EXPECT_EQ(reports.find(run_time_report), std::string::npos) << reports;
        const bool expects_news = r.dig == dig_outcome::found || r.dig == dig_outcome::caught || r.nuisance == 2;
        const std::string news = read_bytes(published);
        if (expects_news) {
            EXPECT_NE(news.find(visitor_name(k)), std::string::npos) << news;
            news_made = true;
        }
    }
    EXPECT_TRUE(news_made) << "no visit made the news";
    EXPECT_TRUE(fs::is_symlink(host.news));
}

// A running node has given up gaining privileges, and says what it got.
TEST(confined_node, status_shows_no_new_privs_and_stderr_the_confinement) {
    ::signal(SIGPIPE, SIG_IGN);
    const long abi = landlock_abi();
    struct setting_case {
        const char* value;
        const char* no_new_privs;
        std::string line;
    } cases[] = {
        {nullptr, "1", abi ? std::string(confined_line) + std::to_string(abi) + ")"
                           : std::string("Not confined: this kernel has no Landlock")},
        {"off", "0", off_line},
    };
    for (const setting_case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "default");
        confine_setting setting(c.value);
        temp_dir dir = host_dir("quillane-confine-nnp");
        ASSERT_FALSE(dir.path.empty());
        shared_host host = make_shared_host(dir.path, 1);
        door d;
        ASSERT_TRUE(start_visitor(d, host, 0));
        ASSERT_TRUE(reach_hall(d)) << d.tail();
        EXPECT_EQ(trimmed(status_field(d.pid, "NoNewPrivs")), c.no_new_privs);
        d.send("*");
        ASSERT_TRUE(d.wait_exit(marker_deadline)) << d.tail();
        EXPECT_EQ(d.status_text(), "exit 0");
        const std::string reports = read_bytes(host.node_dirs[0] + "stderr.txt");
        EXPECT_NE(reports.find(c.line + "\n"), std::string::npos) << reports;
    }
}

}  // namespace
