// Files: names matched in any case, whole rewrites that keep owner and
// mode, links, appends of many writers, and the reports of failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/bounded_child.h"
#include "tests/support/made_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace fs = std::filesystem;

namespace {

// A fresh empty directory per test; `at(name)` is a path inside it.
class files_test : public ::testing::Test {
protected:
    // With an empty directory name, at() would yield paths relative to the working directory and
    // the tests would write there, so the test ends before its body runs.
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    // Joins without a separator, so `dir` has to end in a slash.
    std::string at(const std::string& name) const { return dir + name; }
    // Writes with the standard stream and not with the functions under test. It truncates an
    // existing file and follows links, which the link tests have to keep in mind.
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    // Lists names starting with a dot too, so comparing the whole set also catches a temporary
    // that was left behind. Being a set, it does not depend on the order of the listing.
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }

    // Declared before `dir`, which is initialised from it; members are built in the order of
    // declaration.
    temp_dir made{"quillane-platform"};
    std::string dir = made.path;
};

}  // namespace

// ---------------------------------------------------------------------------
// Files

TEST_F(files_test, any_case_variant_names_the_existing_file) {
    put("Stuff.Dat", "abc");
    for (const char* name : {"Stuff.Dat", "STUFF.DAT", "stuff.dat", "sTuFf.dAt"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(file_exists(at(name)));
        // The answer carries the spelling found on disk, not the one asked for.
        EXPECT_EQ(file_resolve(at(name)), at("Stuff.Dat"));
        EXPECT_EQ(file_read_all(at(name)), "abc");
    }
    // One character short and one too long: the match ignores case, but it covers the whole name.
    EXPECT_FALSE(file_exists(at("Stuff.Da")));
    EXPECT_FALSE(file_exists(at("Stuff.Dat2")));
}

TEST_F(files_test, writes_through_another_spelling_go_to_the_existing_file) {
    put("Quillane.Trs", " \r\n");
    put("PLAYERS.DAT", std::string(10, '.'));
    // Four writers each use a spelling that differs from the file's own. A lookup missing in any
    // of them would create a second file, and the set of entries below would show it.
    file_append(at("QUILLANE.TRS"), "7\r\n");
    file_write_at(at("players.dat"), 2, "xy");
    file_replace(at("quillane.trs"), "9\r\n");
    file_create_if_missing(at("players.DAT"));
    EXPECT_EQ(entries(), (std::set<std::string>{"Quillane.Trs", "PLAYERS.DAT"}));
    EXPECT_EQ(file_read_all(at("Quillane.Trs")), "9\r\n");
    EXPECT_EQ(file_read_all(at("PLAYERS.DAT")), "..xy......");
}

// With nothing to match, the name is created as the caller spelled it, by append, by create and by
// replace alike.
TEST_F(files_test, a_new_file_takes_the_programs_spelling) {
    file_append(at("News.Txt"), "line\r\n");
    file_create_if_missing(at("Quillane.Dte"));
    file_replace(at("TimeLeft.3"), " 5 \r\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"News.Txt", "Quillane.Dte", "TimeLeft.3"}));
    EXPECT_EQ(file_read_all(at("Quillane.Dte")), "");
}

TEST_F(files_test, create_if_missing_keeps_existing_contents) {
    put("PLAYERS.DAT", "record");
    file_create_if_missing(at("PLAYERS.DAT"));
    EXPECT_EQ(file_read_all(at("PLAYERS.DAT")), "record");
}

TEST_F(files_test, text_read_stops_at_ctrl_z_but_raw_read_does_not) {
    // The 17 bytes are 8 of text, a Ctrl-Z, 7 of garbage and a second Ctrl-Z. The text read ends
    // at the first Ctrl-Z, so it returns 8 bytes where the raw read returns them all.
    put("Modulex.dat", std::string("one\r\ntwo\x1a" "garbage\x1a", 17));
    EXPECT_EQ(file_read_text(at("Modulex.dat")), "one\r\ntwo");
    EXPECT_EQ(file_read_all(at("Modulex.dat")).size(), 17u);
    text_reader r = text_open(at("modulex.dat"));
    EXPECT_EQ(text_read_line(r), "one");
    EXPECT_EQ(text_read_line(r), "two");
    // The reader reports the end right after "two", although 9 more bytes follow in the file.
    EXPECT_TRUE(text_eof(r));
}

TEST_F(files_test, write_at_overwrites_in_place_and_can_extend) {
    put("P.DAT", "aaaabbbbcccc");
    file_write_at(at("P.DAT"), 4, "BBBB");
    EXPECT_EQ(file_read_all(at("P.DAT")), "aaaaBBBBcccc");
    // Offset 12 is exactly the end of the 12 bytes, so this write lengthens the file to 16 and
    // leaves the earlier bytes alone.
    file_write_at(at("P.DAT"), 12, "dddd");
    EXPECT_EQ(file_read_all(at("P.DAT")), "aaaaBBBBccccdddd");
}

TEST_F(files_test, replace_leaves_only_the_new_contents_and_keeps_permissions) {
    put("Quillane.Dte", "12-21-2026\r\n");
    ::chmod(at("Quillane.Dte").c_str(), 0640);
    file_replace(at("Quillane.Dte"), "12-22-2026\r\n");
    EXPECT_EQ(file_read_all(at("Quillane.Dte")), "12-22-2026\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"Quillane.Dte"});  // no temporary left
    // The mode 0640 set above, spelled out. perms::all covers only the nine permission bits, so
    // set-id bits are not compared here.
    EXPECT_EQ(fs::status(at("Quillane.Dte")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Reads without file_read_all, so it can check that function's neighbours independently. A file
// that cannot be opened gives an empty string.
std::string read_bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps a missing file apart from an empty one. The check for existence comes first because
// file_read_all throws when there is nothing to read.
std::string read_or_none(const std::string& path) {
    return fs::exists(path) ? file_read_all(path) : "(none)";
}

// Root can make files of other users; otherwise only the mode is shown.
bool running_as_root() { return ::geteuid() == 0; }
// Plain numbers are enough, since chown and seteuid do not need an account that goes with them.
constexpr uid_t nobody_uid = 65534;
constexpr gid_t nogroup_gid = 65534;

// The umask belongs to the whole process, so it has to be put back even when an ASSERT leaves the
// test early; the destructor sees to that.
struct umask_guard {
    mode_t saved;
    explicit umask_guard(mode_t mask) : saved(::umask(mask)) {}
    ~umask_guard() { ::umask(saved); }
};

TEST_F(files_test, the_addons_rewrites_keep_owner_group_and_mode) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to make files of another user";
    // A restrictive umask must not reach the rewritten file.
    umask_guard mask(077);
    struct owner_case {
        const char* name;
        mode_t mode;
        uid_t uid;
        gid_t gid;
    } cases[] = {
        {"Quillane.Dte", 0664, nobody_uid, nogroup_gid},
        {"Quillane.Trs", 0640, 0, nogroup_gid},
        {"TimeLeft.3", 0604, nobody_uid, 0},
        {"IGM.DAT", 02664, nobody_uid, nogroup_gid},   // set-group-id survives the chown
    };
    for (const owner_case& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.name, "old\r\n");
        ASSERT_EQ(::chown(at(c.name).c_str(), c.uid, c.gid), 0);
        // The mode is set after the owner, because a chown can clear the set-id bits and the 02664
        // case would then start without its set-group-id bit.
        ASSERT_EQ(::chmod(at(c.name).c_str(), c.mode), 0);
        file_replace(at(c.name), "new\r\n");
        struct stat st;
        ASSERT_EQ(::stat(at(c.name).c_str(), &st), 0);
        EXPECT_EQ(file_read_all(at(c.name)), "new\r\n");
        // The mask 07777 includes the set-id bits, which perms::all would leave out.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
    }
    EXPECT_EQ(entries(), (std::set<std::string>{"Quillane.Dte", "Quillane.Trs", "TimeLeft.3", "IGM.DAT"}));
}

// Runs as another user for the life of the guard (effective ids only, so
// the test can come back).
struct effective_user {
    bool changed = false;
    effective_user(uid_t uid, gid_t gid) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group. If either call fails `changed` stays false, and the tests assert it before
        // relying on the switch.
        changed = ::setegid(gid) == 0 && ::seteuid(uid) == 0;
    }
    ~effective_user() {
        // The reverse order of the constructor: root has to be regained before the group can be
        // set back. This works because the real user id stayed root.
        if (::seteuid(0) == 0) ::setegid(0);
    }
};

TEST_F(files_test, a_rewrite_that_cannot_keep_the_owner_leaves_the_old_file) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to make a file of another user";
    // The directory is open to everyone, the file is root's: nobody may
    // replace it, but not as root's.
    put("Quillane.Dte", "12-21-2026\r\n");
    ASSERT_EQ(::chmod(at("Quillane.Dte").c_str(), 0666), 0);
    // File and directory are both writable for everyone, so no permission bit stands in the way.
    // What is left to fail is giving the new file to root, which the other user cannot do.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    std::string what;
    {
        // The guard's scope ends before the checks, which run as root again.
        effective_user as(nobody_uid, nogroup_gid);
        ASSERT_TRUE(as.changed);
        // thrown_what gives the message of the exception, or an empty string if nothing was
        // thrown. The text is kept outside the scope so it can be checked afterwards.
        what = thrown_what([&] { file_replace(at("Quillane.Dte"), "12-22-2026\r\n"); });
    }
    EXPECT_NE(what.find("owner"), std::string::npos) << what;
    EXPECT_NE(what.find("Quillane.Dte"), std::string::npos) << what;
    EXPECT_EQ(file_read_all(at("Quillane.Dte")), "12-21-2026\r\n");
    struct stat st;
    ASSERT_EQ(::stat(at("Quillane.Dte").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(entries(), std::set<std::string>{"Quillane.Dte"});   // no temporary left
}

TEST_F(files_test, a_rewrite_through_a_symbolic_link_replaces_its_target) {
    fs::create_directories(at("real/deeper"));
    // A target starting with @ stands for a path inside the test's directory, which is not known
    // until the test runs. Links are listed from the outermost to the last.
    struct link_case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;   // link name, what it points to
        std::string name, target;
    } cases[] = {
        {"relative link into another directory", {{"Quillane.Dte", "real/date.txt"}}, "Quillane.Dte",
         "real/date.txt"},
        {"absolute link", {{"TimeLeft.3", "@real/deeper/time.3"}}, "TimeLeft.3", "real/deeper/time.3"},
        {"a link to a link, relative to its own directory",
         {{"Quillane.Trs", "real/trs.link"}, {"real/trs.link", "deeper/trash.list"}}, "Quillane.Trs",
         "real/deeper/trash.list"},
        {"a name in another case reaches the link", {{"Quillane.Cfg", "real/cfg.txt"}}, "QUILLANE.CFG",
         "real/cfg.txt"},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.target, "old\r\n");
        ::chmod(at(c.target).c_str(), 0604);
        for (const auto& [link, to] : c.links) {
            // "@real/deeper/time.3" becomes an absolute path. Any other text goes into the link as
            // it is and is resolved from the link's own directory, so "deeper/trash.list" in
            // real/trs.link means real/deeper/trash.list.
            std::string pointed = to[0] == '@' ? at(to.substr(1)) : to;
            fs::create_symlink(pointed, at(link));
        }
        file_replace(at(c.name), "new\r\n");
        // A plain rename onto the name would have put a regular file in the link's place, so each
        // link of the chain is checked to be one still.
        for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(at(link.first))) << link.first;
        EXPECT_EQ(file_read_all(at(c.target)), "new\r\n");
        EXPECT_EQ(fs::status(at(c.target)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    }
    // No temporary file was left in any of the directories.
    std::set<std::string> all;
    // The walk goes into subdirectories because a temporary would be made beside the target, which
    // is not the directory the test names.
    for (auto& e : fs::recursive_directory_iterator(dir)) all.insert(e.path().lexically_relative(dir).string());
    EXPECT_EQ(all, (std::set<std::string>{"Quillane.Dte", "TimeLeft.3", "Quillane.Trs", "Quillane.Cfg", "real",
                                          "real/deeper", "real/date.txt", "real/deeper/time.3", "real/trs.link",
                                          "real/deeper/trash.list", "real/cfg.txt"}));
}

TEST_F(files_test, another_users_link_is_followed_only_to_that_users_own_file) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to make links and files of another user";
    fs::create_directories(at("real"));
    // The rule behind the table, for a process running as root: its own link is followed wherever
    // it points, and another user's link only if the target belongs to that same user. A missing
    // target has no owner to compare, so nobody's link to no file is refused.
    struct owner_case {
        const char* what;
        uid_t link_owner;
        uid_t target_owner;   // -1: no target
        bool followed;
    } cases[] = {
        {"root's link to root's file", 0, 0, true},
        {"nobody's link to nobody's file", nobody_uid, nobody_uid, true},
        {"root's link to nobody's file", 0, nobody_uid, true},
        {"nobody's link to root's file", nobody_uid, 0, false},
        {"nobody's link to no file", nobody_uid, static_cast<uid_t>(-1), false},
    };
    int n = 0;
    for (const owner_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The number gives each case its own link and target, so nothing left by an earlier case
        // can affect a later one.
        const std::string link = "Link." + std::to_string(n), target = "real/file." + std::to_string(n);
        ++n;
        if (c.target_owner != static_cast<uid_t>(-1)) {
            put(target, "old\r\n");
            ASSERT_EQ(::chown(at(target).c_str(), c.target_owner, 0), 0);
        }
        fs::create_symlink(at(target), at(link));
        // lchown changes the link itself; chown would follow it and give away the target.
        ASSERT_EQ(::lchown(at(link).c_str(), c.link_owner, 0), 0);
        std::string what = thrown_what([&] { file_replace(at(link), "new\r\n"); });
        EXPECT_TRUE(fs::is_symlink(at(link)));
        if (c.followed) {
            EXPECT_EQ(what, "");
            EXPECT_EQ(file_read_all(at(target)), "new\r\n");
        } else {
            EXPECT_NE(what.find("another user"), std::string::npos) << what;
            // A refused write must leave the target as it was: the old bytes where there was a
            // file, and no file where there was none.
            EXPECT_EQ(read_or_none(at(target)), c.target_owner == static_cast<uid_t>(-1) ? "(none)" : "old\r\n");
        }
    }
}

TEST_F(files_test, a_link_to_a_missing_file_is_written_where_it_points) {
    // Only the directory is made; the file the link names does not exist yet. It has to appear in
    // real/, with the link left in place.
    fs::create_directories(at("real"));
    fs::create_symlink("real/date.txt", at("Quillane.Dte"));
    file_replace(at("Quillane.Dte"), "12-22-2026\r\n");
    EXPECT_TRUE(fs::is_symlink(at("Quillane.Dte")));
    EXPECT_EQ(file_read_all(at("real/date.txt")), "12-22-2026\r\n");
}

TEST_F(files_test, a_link_loop_fails_and_writes_nothing) {
    // Each link leads to the other, so following them never ends at a file. The write has to give
    // up with an error and not turn one of the links into a file.
    fs::create_symlink("b", at("a"));
    fs::create_symlink("a", at("b"));
    EXPECT_FALSE(thrown_what([&] { file_replace(at("a"), "x"); }).empty());
    EXPECT_EQ(entries(), (std::set<std::string>{"a", "b"}));
}

TEST_F(files_test, a_new_file_replaces_an_earlier_one_and_never_writes_through_a_link) {
    put("IGM.TMP", "left over");
    put("victim", "keep");
    file_write_new(at("IGM.TMP"), "one");
    EXPECT_EQ(file_read_all(at("IGM.TMP")), "one");
    // The name has to be free before the link can be made. The second half then writes over a
    // link, where file_write_new differs from file_replace: it drops the link and puts a new file
    // in its place, and "victim" keeps its bytes.
    fs::remove(at("IGM.TMP"));
    fs::create_symlink("victim", at("IGM.TMP"));
    file_write_new(at("IGM.TMP"), "two");
    EXPECT_FALSE(fs::is_symlink(at("IGM.TMP")));
    EXPECT_EQ(file_read_all(at("IGM.TMP")), "two");
    EXPECT_EQ(file_read_all(at("victim")), "keep");
}

TEST_F(files_test, directories_are_told_from_files_exactly_as_named) {
    fs::create_directories(at("Host"));
    put("plain", "x");
    fs::create_symlink("Host", at("host-link"));
    // Unlike file_exists, this lookup respects case, so "HOST" does not find "Host". A trailing
    // slash and a link to a directory are accepted, and an empty name is simply not a directory.
    struct directory_case {
        std::string name;
        bool directory;
    } cases[] = {
        {at("Host"), true}, {at("Host/"), true}, {at("host-link"), true}, {at("HOST"), false},
        {at("plain"), false}, {at("missing"), false}, {"", false},
    };
    for (const directory_case& c : cases) EXPECT_EQ(file_is_directory(c.name), c.directory) << c.name;
}

TEST_F(files_test, a_created_file_has_the_usual_mode) {
    // The mask is fixed so that the result does not depend on the user's own setting: 0666 without
    // 022 is 0644, whichever function creates the file. The old mask is put back before the
    // checks.
    mode_t mask = ::umask(022);
    file_replace(at("IGM.DAT"), "x\r\n");
    file_append(at("NEWS.TXT"), "x\r\n");
    ::umask(mask);
    for (const char* name : {"IGM.DAT", "NEWS.TXT"}) {
        struct stat st;
        ASSERT_EQ(::stat(at(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
    }
}

TEST_F(files_test, replace_in_a_directory_that_is_gone_fails_and_writes_nothing) {
    // The missing directory is not created on the way, which the empty listing confirms, and the
    // report names the file.
    std::string what = thrown_what([&] { file_replace(at("no-such-dir/IGM.DAT"), "x"); });
    EXPECT_NE(what.find("IGM.DAT"), std::string::npos) << what;
    EXPECT_TRUE(entries().empty());
}

// ---------------------------------------------------------------------------
// Temporaries left by writers killed before their rename

namespace {

// A process id that no process has: a child that has exited and been reaped.
pid_t dead_pid() {
    // The child leaves with _exit so that it does not run the parent's exit handlers or flush its
    // copied buffers. It is then waited for, because an exited child that is not reaped still
    // holds its process id. A failed fork returns -1.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return pid;
}

// A child that sleeps for the life of the guard: a writer still at work.
struct sleeping_child {
    pid_t pid;
    // The child stays in this loop and does not return from the constructor, so it cannot run on
    // into the test.
    sleeping_child() : pid(::fork()) {
        if (pid == 0)
            for (;;) ::pause();
    }
    ~sleeping_child() {
        // After a failed fork pid is -1, and kill with -1 would signal every process this user may
        // signal.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// How the test creates the entry. Only a regular file of the running user can be removed; the
// other three kinds have to stay even when the name fits.
enum class left_as { file, others_file, link, directory };

// An entry as a killed writer (or someone else) may have left it.
struct leftover_case {
    // `removed` states whether file_replace has to delete the entry; names that stay are collected
    // in `kept`.
    const char* what;
    std::string name;
    left_as made;
    bool removed;
};

}  // namespace

TEST_F(files_test, a_rewrite_removes_what_dead_writers_left_beside_the_file_and_nothing_else) {
    // Making a second user needs root. Without it the optional stays empty and only the case of
    // another user's file is skipped.
    std::optional<made_user> neighbour;
    if (running_as_root()) neighbour.emplace("qtemps");
    sleeping_child sleeper;
    ASSERT_GT(sleeper.pid, 0);
    const pid_t gone = dead_pid();
    ASSERT_GT(gone, 0);
    // A temporary is named with a dot, the file's name, the writer's process id and six letters or
    // digits, joined by dots. Each part is varied on its own in the table below, with the others
    // left valid.
    const std::string stem = ".Quillane.Dte.", dead = std::to_string(gone);
    // The two large numbers mark the edge of a signed 32-bit process id: 2147483647 still fits and
    // counts as a writer that is gone, while 2147483648 does not fit, so the entry is not taken
    // for a temporary.
    const leftover_case cases[] = {
        {"a dead writer's", stem + dead + ".aB3xYz", left_as::file, true},
        {"another of the dead writer's", stem + dead + ".000000", left_as::file, true},
        {"a writer past any process id", stem + "2147483647.aB3xYz", left_as::file, true},
        {"the running writer's", stem + std::to_string(::getpid()) + ".aB3xYz", left_as::file, false},
        {"a sleeping writer's", stem + std::to_string(sleeper.pid) + ".aB3xYz", left_as::file, false},
        {"another user's", stem + dead + ".Theirs", left_as::others_file, false},
        {"a link", stem + dead + ".ALink0", left_as::link, false},
        {"a directory", stem + dead + ".ADir00", left_as::directory, false},
        {"five suffix characters", stem + dead + ".aB3xY", left_as::file, false},
        {"seven suffix characters", stem + dead + ".aB3xYzQ", left_as::file, false},
        {"a suffix character outside the alphabet", stem + dead + ".aB3-Yz", left_as::file, false},
        {"the form without a writer", stem + "aB3xYz", left_as::file, false},
        {"an empty writer", stem + ".aB3xYz", left_as::file, false},
        {"a writer with a leading zero", stem + "0" + dead + ".aB3xYz", left_as::file, false},
        {"writer 0", stem + "0.aB3xYz", left_as::file, false},
        {"a signed writer", stem + "+" + dead + ".aB3xYz", left_as::file, false},
        {"a writer that is not a number", stem + "12a4.aB3xYz", left_as::file, false},
        {"a writer too large for a process id", stem + "2147483648.aB3xYz", left_as::file, false},
        {"two writers", stem + dead + "." + dead + ".aB3xYz", left_as::file, false},
        {"another file's", ".Quillane.Trs." + dead + ".aB3xYz", left_as::file, false},
        {"the file's name in another case", ".QUILLANE.DTE." + dead + ".aB3xYz", left_as::file, false},
        {"no leading dot", "Quillane.Dte." + dead + ".aB3xYz", left_as::file, false},
    };
    put("Quillane.Dte", "12-21-2026\r\n");
    put("link-target", "kept\r\n");
    // Starts with the file and the link's target, and gains each entry that must survive.
    // Comparing it with the listing finds a leftover that stayed as well as a file deleted by
    // mistake.
    std::set<std::string> kept = {"Quillane.Dte", "link-target"};
    for (const leftover_case& c : cases) {
        SCOPED_TRACE(c.what);
        switch (c.made) {
        case left_as::file:
            put(c.name, "partial");
            break;
        case left_as::others_file:
            if (!neighbour || !neighbour->user) {
                std::cout << "skipped " << c.what << ": "
                          << (neighbour ? neighbour->why_not : std::string("needs root to make another user")) << "\n";
                // Moves on to the next case and so skips the insert into `kept` below; the entry
                // was not made and must not be expected.
                continue;
            }
            put(c.name, "partial");
            ASSERT_EQ(::chown(at(c.name).c_str(), neighbour->user->uid, neighbour->user->gid), 0);
            break;
        case left_as::link:
            fs::create_symlink("link-target", at(c.name));
            break;
        case left_as::directory:
            fs::create_directories(at(c.name));
            break;
        }
        if (!c.removed) kept.insert(c.name);
    }
    // Named in another case: the entry found is the one whose leftovers go.
    file_replace(at("QUILLANE.DTE"), "12-22-2026\r\n");
    EXPECT_EQ(file_read_all(at("Quillane.Dte")), "12-22-2026\r\n");
    // A cleanup that followed the link would have touched this file.
    EXPECT_EQ(file_read_all(at("link-target")), "kept\r\n");
    EXPECT_EQ(entries(), kept);
}

TEST_F(files_test, leftovers_go_from_where_the_file_is_found_and_a_directory_not_listed_is_still_written) {
    const std::string dead = std::to_string(dead_pid());
    // Through a link: the temporaries are made, and so removed, beside its target.
    fs::create_directories(at("real"));
    put("real/time.3", " 5 \r\n");
    fs::create_symlink("real/time.3", at("TimeLeft.3"));
    put("real/.time.3." + dead + ".aB3xYz", "partial");
    // This name fits the link's own name in the link's directory, where a rewrite through the link
    // makes no temporaries. It has to survive, while the matching one beside the target goes.
    put(".TimeLeft.3." + dead + ".aB3xYz", "partial");
    file_replace(at("TimeLeft.3"), " 4 \r\n");
    EXPECT_EQ(file_read_all(at("real/time.3")), " 4 \r\n");
    EXPECT_FALSE(fs::exists(at("real/.time.3." + dead + ".aB3xYz")));
    EXPECT_TRUE(fs::exists(at(".TimeLeft.3." + dead + ".aB3xYz")));

    // A directory this user may write in but not list: the rewrite goes on.
    fs::create_directories(at("blind"));
    put("blind/Quillane.Trs", "old\r\n");
    put("blind/.Quillane.Trs." + dead + ".aB3xYz", "partial");
    std::string what;
    {
        // Root is not held back by permission bits, so the test only means something as an
        // ordinary user. If the tests already run as one, the optional stays empty.
        std::optional<effective_user> as;
        if (running_as_root()) {
            ASSERT_EQ(::chown(at("blind").c_str(), nobody_uid, nogroup_gid), 0);
            // The file and its leftover are handed over too. A rewrite has to keep the owner, and
            // it could not if the file still belonged to root.
            const std::string owned[] = {"blind/Quillane.Trs", "blind/.Quillane.Trs." + dead + ".aB3xYz"};
            for (const std::string& name : owned)
                ASSERT_EQ(::chown(at(name).c_str(), nobody_uid, nogroup_gid), 0);
            // The other user needs search permission on the outer directory to reach "blind" at
            // all.
            ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
            as.emplace(nobody_uid, nogroup_gid);
            ASSERT_TRUE(as->changed);
        }
        // 0300 allows creating, renaming and opening by name, but not listing. It is set after the
        // switch, which works since the new user owns the directory. It is opened again inside the
        // same scope, so the later checks and the removal can read it.
        ASSERT_EQ(::chmod(at("blind").c_str(), 0300), 0);
        what = thrown_what([&] { file_replace(at("blind/Quillane.Trs"), "new\r\n"); });
        ::chmod(at("blind").c_str(), 0700);
    }
    // Cleaning up is an extra; failing to list the directory must not make the rewrite itself
    // fail.
    EXPECT_EQ(what, "");
    EXPECT_EQ(file_read_all(at("blind/Quillane.Trs")), "new\r\n");
    // The writer's own leftover, that a listing would have found.
    EXPECT_TRUE(fs::exists(at("blind/.Quillane.Trs." + dead + ".aB3xYz")));
}

TEST_F(files_test, appends_of_many_writers_never_interleave_inside_a_line) {
    // Each line is written by one append; if an append were split into several
    // writes, lines of different threads would tear.
    const int writers = 8, lines_each = 200;
    // The file does not exist yet, so the threads also compete to create it. If creating it could
    // truncate what another thread had just written, lines would be missing from the count.
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        // The number is captured by value. By reference, a thread could see the loop's next value
        // and write another thread's letter.
        threads.emplace_back([&, w] {
            std::string line = std::string(3000, static_cast<char>('a' + w)) + "\r\n";
            for (int i = 0; i < lines_each; ++i) file_append(at("NEWS.TXT"), line);
        });
    }
    for (auto& t : threads) t.join();
    std::vector<std::string> lines = text_split_lines(file_read_all(at("NEWS.TXT")));
    // 8 writers with 200 lines each give 1600 lines. A lost append lowers the count, and a torn
    // one shows in the length or the letters checked below.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(writers * lines_each));
    for (const std::string& line : lines) {
        ASSERT_EQ(line.size(), 3000u);
        // Each writer uses a single letter, so a line that holds a second letter was mixed from
        // two appends.
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos);
    }
}

TEST_F(files_test, failures_throw_with_the_name_in_the_report) {
    put("dir.dat", "");
    fs::create_directories(at("folder"));
    // The calls are wrapped in functions so that each runs inside thrown_what and not while the
    // table is built.
    struct failing_case {
        const char* label;
        std::function<void()> run;
    } cases[] = {
        {"read missing", [&] { file_read_all(at("MISSING.DAT")); }},
        {"text missing", [&] { text_open(at("MISSING.DAT")); }},
        {"write_at missing", [&] { file_write_at(at("MISSING.DAT"), 0, "x"); }},
        {"remove missing", [&] { file_remove(at("MISSING.DAT")); }},
        {"rename missing", [&] { file_rename(at("MISSING.DAT"), at("OTHER.DAT")); }},
        {"open_shared missing", [&] { file_open_shared(at("MISSING.DAT")); }},
        {"append to a folder", [&] { file_append(at("FOLDER"), "x"); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string what = thrown_what(c.run);
        EXPECT_FALSE(what.empty()) << "no run_time_error";
        // The report is searched for the name as the caller spelled it: the directory on disk is
        // "folder", but the text has to contain FOLDER.
        EXPECT_TRUE(what.find("MISSING.DAT") != std::string::npos || what.find("FOLDER") != std::string::npos)
            << what;
    }
    EXPECT_FALSE(file_exists(at("MISSING.DAT")));  // nothing created on the way
    EXPECT_FALSE(file_exists(at("folder")));       // a directory is not a file
}

TEST_F(files_test, remove_and_rename_take_case_variants) {
    put("IGM.TMP", "new");
    put("igm.dat", "old");
    // Both names are looked up in any case. The target is found as "igm.dat", so the renamed file
    // takes over that spelling and no second entry appears.
    file_rename(at("IGM.TMP"), at("IGM.DAT"));  // replaces the existing "igm.dat"
    EXPECT_EQ(entries(), std::set<std::string>{"igm.dat"});
    EXPECT_EQ(file_read_all(at("IGM.DAT")), "new");
    file_remove(at("Igm.Dat"));
    EXPECT_TRUE(entries().empty());
}

TEST_F(files_test, shared_file_reads_records_and_short_at_the_end) {
    // 162 bytes: two full records of 80 and a rest of 2. Reading at 160 returns those two bytes,
    // and reading at 400, past the end, returns an empty string and no error.
    put("Modulex.dat", std::string(80, 'A') + std::string(80, 'B') + "CC");
    int handle = file_open_shared(at("MODULEX.DAT"));
    ASSERT_GE(handle, 0);
    EXPECT_EQ(file_read_at(handle, 80, 80), std::string(80, 'B'));
    EXPECT_EQ(file_read_at(handle, 160, 80), "CC");
    EXPECT_EQ(file_read_at(handle, 400, 80), "");
    file_close(handle);
}

// ---------------------------------------------------------------------------
// The rule of links and the refusal of what is not a regular file, for every
// open the add-on makes.

namespace {

// Each way the add-on opens a file, run on `name`.
struct file_use {
    // `what` goes into the failure trace; `run` either succeeds or throws.
    const char* what;
    std::function<void(const std::string& name)> run;
};

const std::vector<file_use>& every_use() {
    // Built once on first use and shared by the tests below. The shared open closes its handle at
    // once, so running the list many times does not use up descriptors. A new way of opening files
    // belongs in this list to be covered by them.
    static const std::vector<file_use> uses = {
        {"read whole", [](const std::string& n) { file_read_all(n); }},
        {"read text", [](const std::string& n) { text_open(n); }},
        {"append", [](const std::string& n) { file_append(n, "appended\r\n"); }},
        {"write a record", [](const std::string& n) { file_write_at(n, 0, "RECORD"); }},
        {"create if missing", [](const std::string& n) { file_create_if_missing(n); }},
        {"replace", [](const std::string& n) { file_replace(n, "replaced\r\n"); }},
        {"open shared", [](const std::string& n) { file_close(file_open_shared(n)); }},
    };
    return uses;
}

// Every regular file under `root`, by path, with its bytes.
std::map<std::string, std::string> files_under(const std::string& root) {
    // is_regular_file looks through a link, so links are excluded separately; otherwise a target
    // would be recorded a second time under the link's name. Sockets and the like are left out as
    // well.
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && !e.is_symlink()) out[e.path().string()] = read_bytes_of(e.path().string());
    return out;
}

}  // namespace

TEST_F(files_test, another_users_link_is_followed_by_no_open_and_the_users_own_links_by_every_one) {
    made_user neighbour("qfiles");
    if (!neighbour.user) GTEST_SKIP() << neighbour.why_not;
    // The running user's own file outside the data directory, and a data
    // directory the neighbour may plant links in.
    fs::create_directories(at("home"));
    fs::create_directories(at("data"));
    fs::create_directories(at("elsewhere"));
    const std::string secret = "the BBS user's own file\r\n";
    // In the last case the link is not the file but a directory on the way to it, so checking only
    // the final part of the path would miss it.
    struct link_case {
        const char* what;
        std::string link;       // the link the neighbour plants
        std::string points_to;  // what it holds
        std::string name;       // the name the add-on opens
    } cases[] = {
        {"the file itself is a link", at("data/PLAYERS.DAT"), at("home/profile"), at("data/PLAYERS.DAT")},
        {"a relative link", at("data/Quillane.Trs"), "../home/profile", at("data/Quillane.Trs")},
        {"a link in another case", at("data/stuff.dat"), at("home/profile"), at("data/Stuff.Dat")},
        {"the data directory is a link", at("elsewhere/DATA"), at("home"), at("elsewhere/DATA/profile")},
    };
    for (const link_case& c : cases) {
        for (const file_use& use : every_use()) {
            SCOPED_TRACE(std::string(c.what) + ", " + use.what);
            // Written anew for each use, because the second half of the previous round changed it
            // through the link.
            put("home/profile", secret);
            ASSERT_EQ(::chmod(at("home/profile").c_str(), 0600), 0);
            fs::create_symlink(c.points_to, c.link);
            ASSERT_EQ(::lchown(c.link.c_str(), neighbour.user->uid, neighbour.user->gid), 0);
            // A snapshot of the whole tree: a write through the link, a new file anywhere or a
            // temporary left over would all make it differ.
            const auto before = files_under(dir);
            std::string what = thrown_what([&] { use.run(c.name); });
            // The message has to name the reason, so a failure for some other cause does not count
            // as a refusal.
            EXPECT_NE(what.find("another user"), std::string::npos) << what;
            EXPECT_EQ(files_under(dir), before) << "a file was written or made";
            EXPECT_TRUE(fs::is_symlink(c.link));
            // file_exists follows the same rule and reports nothing there, although the link leads
            // to a real file.
            EXPECT_FALSE(file_exists(c.name));

            // The same link made by the running user is followed by every open.
            ASSERT_EQ(::lchown(c.link.c_str(), ::geteuid(), ::getegid()), 0);
            EXPECT_EQ(thrown_what([&] { use.run(c.name); }), "");
            EXPECT_TRUE(file_exists(c.name));
            EXPECT_TRUE(fs::is_symlink(c.link));
            fs::remove(c.link);
        }
    }
    // A link of the neighbour's to a file of the neighbour's own is followed.
    put("home/theirs", "theirs\r\n");
    ASSERT_EQ(::chown(at("home/theirs").c_str(), neighbour.user->uid, neighbour.user->gid), 0);
    // Link and target both belong to the neighbour, so following it gives the neighbour nothing
    // that was out of reach before.
    fs::create_symlink(at("home/theirs"), at("data/NEWS.TXT"));
    ASSERT_EQ(::lchown(at("data/NEWS.TXT").c_str(), neighbour.user->uid, neighbour.user->gid), 0);
    file_append(at("data/NEWS.TXT"), "line\r\n");
    EXPECT_EQ(file_read_all(at("home/theirs")), "theirs\r\nline\r\n");
}

TEST_F(files_test, a_link_of_another_user_to_a_missing_file_makes_nothing) {
    made_user neighbour("qfilesm");
    if (!neighbour.user) GTEST_SKIP() << neighbour.why_not;
    fs::create_directories(at("home"));
    for (const file_use& use : every_use()) {
        SCOPED_TRACE(use.what);
        // The target does not exist. Uses that create files are the point here: following the link
        // would make a file of ours at a place the neighbour chose.
        fs::create_symlink(at("home/made-by-us"), at("NEWS.TXT"));
        ASSERT_EQ(::lchown(at("NEWS.TXT").c_str(), neighbour.user->uid, neighbour.user->gid), 0);
        // Any error will do, since a missing file is itself a reason for some of the uses to fail.
        EXPECT_NE(thrown_what([&] { use.run(at("NEWS.TXT")); }), "");
        EXPECT_FALSE(fs::exists(at("home/made-by-us")));
        // Removes the link, not a target, so the next use can plant it again.
        fs::remove(at("NEWS.TXT"));
    }
}

TEST_F(files_test, what_is_not_a_regular_file_is_refused_without_waiting) {
    struct special_case {
        const char* what;
        // Creates the entry at the given path and returns false if it could not.
        std::function<bool(const std::string& path)> make;
    } cases[] = {
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }},
        {"directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0777) == 0; }},
        {"socket",
         [](const std::string& p) {
             int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un addr = {};
             addr.sun_family = AF_UNIX;
             // The path must leave room for its closing zero byte, so a length equal to the array
             // is already too long.
             if (fd < 0 || p.size() >= sizeof addr.sun_path) return false;
             std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
             // bind is what creates the entry in the directory. It stays there after the socket is
             // closed, as a name nobody listens on.
             bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
             ::close(fd);
             return bound;
         }},
        {"device (a link of ours to /dev/zero)",
         [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
        {"device node",
         [](const std::string& p) {
             // Making a device node needs root; for other users this returns false and the loop
             // below skips the kind.
             return ::geteuid() == 0 && ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0;
         }},
    };
    // A short name: a socket's path has a small limit.
    temp_dir small{"qf"};
    ASSERT_FALSE(small.path.empty());
    for (const special_case& c : cases) {
        bool waited = false;
        // The rule must not depend on which file is asked for, so each kind is tried under all ten
        // names with all seven uses.
        for (const char* name : {"NEWS.TXT", "Quillane.Trs", "Quillane.Dte", "PLAYERS.DAT", "Modulex.dat",
                                 "Stuff.Dat", "NAMELIST.DAT", "KRAZIUM.1", "MODEM.1", "TimeLeft.1"}) {
            const std::string path = small.path + name;
            if (!c.make(path)) {
                if (std::string(c.what) == "device node") break;   // not root: the link case stands for it
                FAIL() << "cannot make a " << c.what;
            }
            struct stat before;
            // lstat describes the entry itself, so for the device case it records the link and not
            // the device behind it.
            ASSERT_EQ(::lstat(path.c_str(), &before), 0);
            for (const file_use& use : every_use()) {
                SCOPED_TRACE(std::string(c.what) + " named " + name + ", " + use.what);
                // 0: refused; 1: used as a file; -1: still waiting after 10 s.
                int outcome = run_bounded([&] { return thrown_what([&] { use.run(path); }).empty() ? 1 : 0; });
                EXPECT_EQ(outcome, 0) << (outcome < 0 ? "the open waits on it" : "used as a file");
                waited = outcome < 0;
                if (waited) break;   // one wait is enough to know; the others would only add theirs
                struct stat after;
                ASSERT_EQ(::lstat(path.c_str(), &after), 0);
                // A file put in its place by a rename would have another inode number, even if it
                // were of the same type.
                EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
                EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
                EXPECT_FALSE(file_exists(path));
            }
            // With an error code the removal does not throw; a failure shows in the check that the
            // directory is empty.
            std::error_code ignored;
            fs::remove(path, ignored);
            // Nothing was left beside it (no temporary of a replace).
            EXPECT_TRUE(fs::is_empty(small.root())) << name;
            // Leaves the loop over the names as well. After one wait this kind counts as failed,
            // and each further name could cost another ten seconds.
            if (waited) break;
        }
    }
}
