// The shared platform code (files, text readers, screen buffer) and the
// scripted platform the other tests run on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A fresh empty directory per test; `at(name)` is a path inside it.
class files_test : public ::testing::Test {
protected:
    // Stops the test before it touches any file when no directory was made: with an empty dir,
    // at(name) would be a name relative to the working directory.
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    // Adds no separator, so dir has to end in "/" already; otherwise the file would land beside
    // the directory and entries() would not list it.
    std::string at(const std::string& name) const { return dir + name; }
    // Writes with the standard stream and not with the platform calls under test, so the name on
    // disk has exactly the given spelling. The stream is a temporary: it is closed at the end of
    // the statement, and the bytes are there for the next call.
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    // Lists the names as the disk spells them, folders included but not what they hold. Comparing
    // the whole set catches both a second spelling of a file and a temporary left behind.
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }

    // Has to stay above dir: members are initialised in the order of their declaration, and dir
    // copies the path from this one.
    temp_dir made{"quillane-platform"};
    std::string dir = made.path;
};

// Returns "" only when f threw nothing. A run_time_error without a text becomes "(empty what)", so
// a test that compares with "" still sees the throw; an exception of another type passes through
// and fails the test.
std::string thrown_what(const std::function<void()>& f) {
    try {
        f();
    } catch (const run_time_error& e) {
        return e.what.empty() ? "(empty what)" : e.what;
    }
    return "";
}

}  // namespace

// ---------------------------------------------------------------------------
// Files

TEST_F(files_test, any_case_variant_names_the_existing_file) {
    put("Stuff.Dat", "abc");
    for (const char* name : {"Stuff.Dat", "STUFF.DAT", "stuff.dat", "sTuFf.dAt"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(file_exists(at(name)));
        EXPECT_EQ(file_resolve(at(name)), at("Stuff.Dat"));
        EXPECT_EQ(file_read_all(at(name)), "abc");
    }
    // Only the letter case is forgiven: a name one character shorter or longer than the file's is
    // a different name.
    EXPECT_FALSE(file_exists(at("Stuff.Da")));
    EXPECT_FALSE(file_exists(at("Stuff.Dat2")));
}

TEST_F(files_test, writes_through_another_spelling_go_to_the_existing_file) {
    put("Quillane.Trs", " \r\n");
    put("PLAYERS.DAT", std::string(10, '.'));
    // The append lands in "Quillane.Trs" and is then wiped by file_replace, so only "9" remains;
    // the two bytes written at offset 2 turn ten dots into "..xy......". Had one call taken its
    // own spelling as a new name, entries() would show a third file.
    file_append(at("QUILLANE.TRS"), "7\r\n");
    file_write_at(at("players.dat"), 2, "xy");
    file_replace(at("quillane.trs"), "9\r\n");
    file_create_if_missing(at("players.DAT"));
    EXPECT_EQ(entries(), (std::set<std::string>{"Quillane.Trs", "PLAYERS.DAT"}));
    EXPECT_EQ(file_read_all(at("Quillane.Trs")), "9\r\n");
    EXPECT_EQ(file_read_all(at("PLAYERS.DAT")), "..xy......");
}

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
    // The length counts the bytes: "one", CR, LF and "two" make 8, the first 0x1A is the 9th,
    // "garbage" brings it to 16 and the last 0x1A to 17. Text reading ends before the 9th byte,
    // raw reading returns all 17.
    put("Modulex.dat", std::string("one\r\ntwo\x1a" "garbage\x1a", 17));
    EXPECT_EQ(file_read_text(at("Modulex.dat")), "one\r\ntwo");
    EXPECT_EQ(file_read_all(at("Modulex.dat")).size(), 17u);
    text_reader r = text_open(at("modulex.dat"));
    EXPECT_EQ(text_read_line(r), "one");
    EXPECT_EQ(text_read_line(r), "two");
    EXPECT_TRUE(text_eof(r));
}

TEST_F(files_test, write_at_overwrites_in_place_and_can_extend) {
    put("P.DAT", "aaaabbbbcccc");
    file_write_at(at("P.DAT"), 4, "BBBB");
    EXPECT_EQ(file_read_all(at("P.DAT")), "aaaaBBBBcccc");
    // Offset 12 is the size of the file at this point, so the write starts right at the end and
    // extends it to 16 bytes with no gap.
    file_write_at(at("P.DAT"), 12, "dddd");
    EXPECT_EQ(file_read_all(at("P.DAT")), "aaaaBBBBccccdddd");
}

TEST_F(files_test, replace_leaves_only_the_new_contents_and_keeps_permissions) {
    put("Quillane.Dte", "12-21-2026\r\n");
    ::chmod(at("Quillane.Dte").c_str(), 0640);
    file_replace(at("Quillane.Dte"), "12-22-2026\r\n");
    EXPECT_EQ(file_read_all(at("Quillane.Dte")), "12-22-2026\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"Quillane.Dte"});  // no temporary left
    // 0640 differs from the 0644 a new file gets under the common umask 022, so finding it here
    // shows that the mode was carried over from the old file.
    EXPECT_EQ(fs::status(at("Quillane.Dte")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Gives "(none)" for a missing file, where file_read_all would throw, so a test can compare "not
// there" and "unchanged" in one expression. fs::exists follows links, so a link that points
// nowhere counts as missing.
std::string read_or_none(const std::string& path) {
    return fs::exists(path) ? file_read_all(path) : "(none)";
}

// Root can make files of other users; otherwise only the mode is shown.
bool running_as_root() { return ::geteuid() == 0; }
// chown and seteuid take plain numbers, so no account with this id needs to exist on the machine;
// it only has to differ from root's 0.
constexpr uid_t nobody_uid = 65534;
constexpr gid_t nogroup_gid = 65534;

// The umask belongs to the whole process, and umask() returns the previous one as it sets the new.
// The destructor puts it back even when an ASSERT leaves the test early, so later tests do not
// inherit the mask.
struct umask_guard {
    mode_t saved;
    explicit umask_guard(mode_t mask) : saved(::umask(mask)) {}
    ~umask_guard() { ::umask(saved); }
};

TEST_F(files_test, the_addons_rewrites_keep_owner_group_and_mode) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to make files of another user";
    // A restrictive umask must not reach the rewritten file.
    umask_guard mask(077);
    // The rows change owner and group together and each alone, so a rewrite that restores only one
    // of the two fails in at least one row.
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
        // The mode is set after the owner because chown may clear the set-id bits; in the other
        // order the 02000 of IGM.DAT could be gone before the rewrite is even tried.
        ASSERT_EQ(::chmod(at(c.name).c_str(), c.mode), 0);
        file_replace(at(c.name), "new\r\n");
        struct stat st;
        ASSERT_EQ(::stat(at(c.name).c_str(), &st), 0);
        EXPECT_EQ(file_read_all(at(c.name)), "new\r\n");
        // The mask 07777 keeps the set-id and sticky bits in the comparison; with 0777 a lost
        // 02000 would go unseen. If the mode were given only at creation, the umask 077 would turn
        // 0664 into 0600 here.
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
        // The group goes first: once the effective user is no longer root, the process may not
        // switch to a foreign group. When the group cannot be set the user is left alone, and
        // `changed` stays false for the test to check.
        changed = ::setegid(gid) == 0 && ::seteuid(uid) == 0;
    }
    ~effective_user() {
        // The reverse order of the constructor: root's user id must be back before the group can
        // be changed again.
        if (::seteuid(0) == 0) ::setegid(0);
    }
};

TEST_F(files_test, a_rewrite_that_cannot_keep_the_owner_leaves_the_old_file) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to make a file of another user";
    // The directory is open to everyone, the file is root's: nobody may
    // replace it, but not as root's.
    put("Quillane.Dte", "12-21-2026\r\n");
    ASSERT_EQ(::chmod(at("Quillane.Dte").c_str(), 0666), 0);
    // With the directory open to all, the other user can create and rename files in it, so a
    // failure of the rewrite comes from the ownership and not from a lack of access to the
    // directory.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    std::string what;
    {
        // The inner block ends this guard before the checks, so the file is read and the directory
        // later removed as root again.
        effective_user as(nobody_uid, nogroup_gid);
        ASSERT_TRUE(as.changed);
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
    // In the third row "Quillane.Trs" leads to "real/trs.link", whose text "deeper/trash.list"
    // counts from real/, so the file is "real/deeper/trash.list". Resolving that text from the top
    // directory would miss it.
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
            // A leading "@" marks a link that is to hold an absolute path, which is known only at
            // run time; the other texts go into the link as they stand and are read relative to
            // the link's own directory.
            std::string pointed = to[0] == '@' ? at(to.substr(1)) : to;
            fs::create_symlink(pointed, at(link));
        }
        file_replace(at(c.name), "new\r\n");
        // Writing by rename onto the link's own name would turn the link into a plain file; each
        // link of the chain, not just the first, has to be a link still.
        for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(at(link.first))) << link.first;
        EXPECT_EQ(file_read_all(at(c.target)), "new\r\n");
        EXPECT_EQ(fs::status(at(c.target)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    }
    // No temporary file was left in any of the directories.
    std::set<std::string> all;
    // Walks the subfolders too, since a temporary for a linked file may be made beside the target.
    // The eleven names are four links at the top, the link in the middle of a chain, two folders
    // and four targets.
    for (auto& e : fs::recursive_directory_iterator(dir)) all.insert(e.path().lexically_relative(dir).string());
    EXPECT_EQ(all, (std::set<std::string>{"Quillane.Dte", "TimeLeft.3", "Quillane.Trs", "Quillane.Cfg", "real",
                                          "real/deeper", "real/date.txt", "real/deeper/time.3", "real/trs.link",
                                          "real/deeper/trash.list", "real/cfg.txt"}));
}

TEST_F(files_test, another_users_link_is_followed_only_to_that_users_own_file) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to make links and files of another user";
    fs::create_directories(at("real"));
    // The rule behind the rows: root's link is followed whoever owns the target, another user's
    // link only when its target exists and has the same owner as the link. A missing target has no
    // owner to compare, so the last row is refused.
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
        // A number for each case keeps the names apart, because the links and targets of earlier
        // cases stay in the directory.
        const std::string link = "Link." + std::to_string(n), target = "real/file." + std::to_string(n);
        ++n;
        if (c.target_owner != static_cast<uid_t>(-1)) {
            put(target, "old\r\n");
            ASSERT_EQ(::chown(at(target).c_str(), c.target_owner, 0), 0);
        }
        fs::create_symlink(at(target), at(link));
        // lchown changes the link itself. chown would follow it and change the target's owner
        // instead, which would turn the fourth row into nobody's link to nobody's file.
        ASSERT_EQ(::lchown(at(link).c_str(), c.link_owner, 0), 0);
        std::string what = thrown_what([&] { file_replace(at(link), "new\r\n"); });
        EXPECT_TRUE(fs::is_symlink(at(link)));
        if (c.followed) {
            EXPECT_EQ(what, "");
            EXPECT_EQ(file_link_target(at(link)), at(target));
            EXPECT_EQ(file_read_all(at(target)), "new\r\n");
        } else {
            EXPECT_NE(what.find("another user"), std::string::npos) << what;
            // A refusal has to leave things as they were: an existing target keeps its old text,
            // and a missing one is not created.
            EXPECT_EQ(read_or_none(at(target)), c.target_owner == static_cast<uid_t>(-1) ? "(none)" : "old\r\n");
        }
    }
}

TEST_F(files_test, a_link_to_a_missing_file_is_written_where_it_points) {
    fs::create_directories(at("real"));
    // The link belongs to the user who runs the test, so its missing target may be created, unlike
    // another user's link to no file. The folder "real" has to exist beforehand.
    fs::create_symlink("real/date.txt", at("Quillane.Dte"));
    file_replace(at("Quillane.Dte"), "12-22-2026\r\n");
    EXPECT_TRUE(fs::is_symlink(at("Quillane.Dte")));
    EXPECT_EQ(file_read_all(at("real/date.txt")), "12-22-2026\r\n");
}

TEST_F(files_test, a_link_loop_fails_and_writes_nothing) {
    fs::create_symlink("b", at("a"));
    fs::create_symlink("a", at("b"));
    // Following a to b and back to a never reaches a file, so the call has to give up with an
    // error. Both names remaining shows that neither link was replaced by a file or a temporary
    // left.
    EXPECT_FALSE(thrown_what([&] { file_replace(at("a"), "x"); }).empty());
    EXPECT_EQ(entries(), (std::set<std::string>{"a", "b"}));
}

TEST_F(files_test, a_new_file_replaces_an_earlier_one_and_never_writes_through_a_link) {
    put("IGM.TMP", "left over");
    put("victim", "keep");
    file_write_new(at("IGM.TMP"), "one");
    EXPECT_EQ(file_read_all(at("IGM.TMP")), "one");
    fs::remove(at("IGM.TMP"));
    fs::create_symlink("victim", at("IGM.TMP"));
    // file_replace would follow the link and change "victim"; file_write_new puts a new plain file
    // in the link's place, so "victim" keeps its text.
    file_write_new(at("IGM.TMP"), "two");
    EXPECT_FALSE(fs::is_symlink(at("IGM.TMP")));
    EXPECT_EQ(file_read_all(at("IGM.TMP")), "two");
    EXPECT_EQ(file_read_all(at("victim")), "keep");
}

TEST_F(files_test, directories_are_told_from_files_exactly_as_named) {
    fs::create_directories(at("Host"));
    put("plain", "x");
    fs::create_symlink("Host", at("host-link"));
    struct directory_case {
        // The row "HOST" is false although "Host" exists: the any-case matching of file names does
        // not apply here. A link to a directory counts as one, a final "/" does no harm, and the
        // empty name is no directory.
        std::string name;
        bool directory;
    } cases[] = {
        {at("Host"), true}, {at("Host/"), true}, {at("host-link"), true}, {at("HOST"), false},
        {at("plain"), false}, {at("missing"), false}, {"", false},
    };
    for (const directory_case& c : cases) EXPECT_EQ(file_is_directory(c.name), c.directory) << c.name;
}

TEST_F(files_test, a_created_file_has_the_usual_mode) {
    // Fixes the mask so the result does not depend on the shell that started the tests: 0666 less
    // 022 gives the 0644 expected below. It is restored before the checks, since a failed ASSERT
    // would return at once.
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
    std::string what = thrown_what([&] { file_replace(at("no-such-dir/IGM.DAT"), "x"); });
    EXPECT_NE(what.find("IGM.DAT"), std::string::npos) << what;
    // An empty listing shows that the missing folder was not created on the way and that no
    // temporary was put in its parent.
    EXPECT_TRUE(entries().empty());
}

TEST_F(files_test, appends_of_many_writers_never_interleave_inside_a_line) {
    // Each line is written by one append; if an append were split into several
    // writes, lines of different threads would tear.
    const int writers = 8, lines_each = 200;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        // w is captured by value because the loop changes it while the thread may still be
        // starting; the names captured by reference outlive the threads, which are joined below.
        threads.emplace_back([&, w] {
            // Each thread repeats a letter of its own, 3000 times and then CR LF, so bytes of two
            // writers in one line can be told apart.
            std::string line = std::string(3000, static_cast<char>('a' + w)) + "\r\n";
            for (int i = 0; i < lines_each; ++i) file_append(at("NEWS.TXT"), line);
        });
    }
    for (auto& t : threads) t.join();
    std::vector<std::string> lines = text_split_lines(file_read_all(at("NEWS.TXT")));
    // 8 writers with 200 lines each give 1600 lines; an append that overwrote another's would
    // leave fewer.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(writers * lines_each));
    for (const std::string& line : lines) {
        ASSERT_EQ(line.size(), 3000u);
        // Finds the first character that differs from the line's first; npos means one letter
        // throughout. The size check before it catches pieces that were cut short or run together,
        // and keeps line[0] within the string.
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos);
    }
}

TEST_F(files_test, failures_throw_with_the_name_in_the_report) {
    put("dir.dat", "");
    fs::create_directories(at("folder"));
    // Each row calls one function on a name it cannot use. For the rename it is the source that is
    // missing, so the report has to name the source.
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
        // Six of the rows use MISSING.DAT and one FOLDER, so either name will do. The folder on
        // disk is "folder": the report is expected to show the name as the caller wrote it.
        EXPECT_TRUE(what.find("MISSING.DAT") != std::string::npos || what.find("FOLDER") != std::string::npos)
            << what;
    }
    EXPECT_FALSE(file_exists(at("MISSING.DAT")));  // nothing created on the way
    EXPECT_FALSE(file_exists(at("folder")));       // a directory is not a file
}

TEST_F(files_test, remove_and_rename_take_case_variants) {
    put("IGM.TMP", "new");
    put("igm.dat", "old");
    // The target resolves to the "igm.dat" already there, so the new contents take over the old
    // spelling. A plain rename on a case-sensitive disk would leave both "igm.dat" and "IGM.DAT".
    file_rename(at("IGM.TMP"), at("IGM.DAT"));  // replaces the existing "igm.dat"
    EXPECT_EQ(entries(), std::set<std::string>{"igm.dat"});
    EXPECT_EQ(file_read_all(at("IGM.DAT")), "new");
    file_remove(at("Igm.Dat"));
    EXPECT_TRUE(entries().empty());
}

TEST_F(files_test, shared_file_reads_records_and_short_at_the_end) {
    put("Modulex.dat", std::string(80, 'A') + std::string(80, 'B') + "CC");
    int handle = file_open_shared(at("MODULEX.DAT"));
    ASSERT_GE(handle, 0);
    // The file has 162 bytes. At offset 80 a full record of 80 is there, at 160 only the 2 bytes
    // "CC" are left, and at 400, past the end, the read gives an empty string and not an error.
    EXPECT_EQ(file_read_at(handle, 80, 80), std::string(80, 'B'));
    EXPECT_EQ(file_read_at(handle, 160, 80), "CC");
    EXPECT_EQ(file_read_at(handle, 400, 80), "");
    file_close(handle);
}

// ---------------------------------------------------------------------------
// Text readers

TEST(text_items, read_like_basic_input) {
    // A comma or a line end closes an item, and blanks around an unquoted one are dropped while
    // those inside stay. The row ",\r\n\r\nz" gives four items: the empty text before the comma,
    // the one after it, the empty line, and "z".
    struct item_case {
        const char* label;
        std::string data;
        std::vector<std::string> items;
    } cases[] = {
        {"one per line, CR LF and LF", "JOHN DOE\r\n2\n0\r\n", {"JOHN DOE", "2", "0"}},
        {"several on a line", "a,b , c\r\nd", {"a", "b", "c", "d"}},
        {"leading and trailing blanks", "   x y  \t,\t z\r\n", {"x y", "z"}},
        {"quoted item holds commas", "\"Doe, John\",3\r\n", {"Doe, John", "3"}},
        {"text after the closing quote is dropped", "  \"ab\"cd , e\r\n", {"ab", "e"}},
        {"quotes keep blanks", "\"  pad  \"\r\n", {"  pad  "}},
        {"unclosed quote ends with its line", "\"open,\r\nnext\r\n", {"open,", "next"}},
        {"empty items", ",\r\n\r\nz", {"", "", "", "z"}},
        {"bare CR is data", "a\rb\r\n", {"a\rb"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The loop below depends on text_eof turning true as soon as the last item and its line
        // end are taken; if it came one read later, the extra read would throw.
        text_reader r = text_from(c.data);
        std::vector<std::string> got;
        while (!text_eof(r)) got.push_back(text_read_item(r));
        EXPECT_EQ(got, c.items);
    }
}

TEST(text_items, reading_past_the_end_is_an_error) {
    text_reader r = text_from("1,2\r\n");
    EXPECT_EQ(text_read_item(r), "1");
    // Reading "2" also takes the CR LF after it, so the reader is at its end at once. From there
    // reading an item and reading a line fail with the same text, and a reader made from "" starts
    // in that state.
    EXPECT_EQ(text_read_item(r), "2");
    EXPECT_TRUE(text_eof(r));
    EXPECT_EQ(thrown_what([&] { text_read_item(r); }), "input past end of file");
    EXPECT_EQ(thrown_what([&] { text_read_line(r); }), "input past end of file");
    text_reader empty = text_from("");
    EXPECT_TRUE(text_eof(empty));
    EXPECT_NE(thrown_what([&] { text_read_item(empty); }), "");
}

TEST(text_lines, line_ends_and_commas) {
    // A line end closes a line and opens none: "a" with or without it is one line, while "\r\n"
    // alone is one empty line and "" is no line. Only the CR directly before the LF is dropped, so
    // "x\r\r\n" keeps one.
    struct line_case {
        std::string data;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\r\n", {"a"}},
        {"a", {"a"}},
        {"a,b\nc\r\n\r\nd", {"a,b", "c", "", "d"}},
        {"\r\n", {""}},
        {"x\r\r\n", {"x\r"}},
    };
    for (auto& c : cases) {
        // PrintToString writes CR and LF as escapes, so a failing row can be recognised in the
        // output.
        SCOPED_TRACE(::testing::PrintToString(c.data));
        EXPECT_EQ(text_split_lines(c.data), c.lines);
        // Runs the same text through the line reader: reading line by line and splitting the whole
        // text at once have to agree.
        text_reader r = text_from(c.data);
        std::vector<std::string> got;
        while (!text_eof(r)) got.push_back(text_read_line(r));
        EXPECT_EQ(got, c.lines);
    }
}

TEST(text_lines, lines_and_items_mix_on_one_reader) {
    text_reader r = text_from("Doe, John\r\n 12 , 30\r\nlast\n");
    EXPECT_EQ(text_read_line(r), "Doe, John");
    EXPECT_EQ(text_read_item(r), "12");
    // "30" is the last item of its line, so its line end is taken with it. Were it left behind,
    // the next text_read_line would return an empty line in place of "last".
    EXPECT_EQ(text_read_item(r), "30");
    EXPECT_EQ(text_read_line(r), "last");
    EXPECT_TRUE(text_eof(r));
}

// ---------------------------------------------------------------------------
// Screen buffer

namespace {
std::string row_text(int row) {
    std::string s = screen_text(row);
    // Cuts the blanks that fill up the row. On a blank row find_last_not_of gives npos, and npos +
    // 1 wraps to 0, so the result is "".
    return s.substr(0, s.find_last_not_of(' ') + 1);
}
}  // namespace

TEST(screen_buffer, writing_wraps_after_column_80_and_cr_starts_the_next_row) {
    screen_reset();
    screen_put(std::string(80, 'a') + "b");
    EXPECT_EQ(row_text(1), std::string(80, 'a'));
    EXPECT_EQ(row_text(2), "b");
    EXPECT_EQ(screen_row(), 2);
    EXPECT_EQ(screen_column(), 2);
    // "b" left the cursor at row 2, column 2, so "cd" fills columns 2 and 3. The CR then moves to
    // the start of row 3, and "xy" ends with the cursor at column 3.
    screen_put("cd\rxy");
    EXPECT_EQ(row_text(2), "bcd");
    EXPECT_EQ(row_text(3), "xy");
    EXPECT_EQ(screen_column(), 3);
    screen_reset();
    screen_put(std::string(80, 'z'));  // exactly one row: the cursor is already on the next
    EXPECT_EQ(screen_row(), 2);
    EXPECT_EQ(screen_column(), 1);
}

TEST(screen_buffer, control_bytes_other_than_cr_are_drawn) {
    screen_reset();
    // Of the control bytes only CR moves the cursor. Tab, bell, LF and ESC each take one cell
    // here, so the four bytes leave the cursor at column 5 of the same row.
    screen_put(std::string("\t\a\n\x1b", 4));
    EXPECT_EQ(screen_text(1).substr(0, 4), std::string("\t\a\n\x1b", 4));
    EXPECT_EQ(screen_column(), 5);
}

TEST(screen_buffer, scrolling_moves_the_text_area_and_keeps_the_status_row) {
    screen_reset();
    screen_locate(25, 1);
    screen_put("status");
    screen_locate(1, 1);
    for (int i = 1; i <= 24; ++i) screen_put("line " + std::to_string(i) + "\r");
    // The 24th CR scrolled once: line 1 is gone, the cursor sits on row 24.
    EXPECT_EQ(row_text(1), "line 2");
    EXPECT_EQ(row_text(23), "line 24");
    EXPECT_EQ(row_text(24), "");
    EXPECT_EQ(row_text(25), "status");
    EXPECT_EQ(screen_row(), 24);
    screen_colour(15, 1);
    screen_put(std::string(80, '-') + "x");  // wrapping off row 24 also scrolls
    EXPECT_EQ(row_text(22), "line 24");
    EXPECT_EQ(row_text(23), std::string(80, '-'));
    EXPECT_EQ(row_text(24), "x");
    // The cells count from 0, so this is row 24, column 2, just right of the "x". Nothing was
    // written there, and its background 1 can only come from the scroll.
    EXPECT_EQ(screen.cells[23][1].bg, 1);  // the new row is blank in the current colour
    EXPECT_EQ(row_text(25), "status");
}

TEST(screen_buffer, the_cursor_never_leaves_the_status_row) {
    screen_reset();
    screen_locate(25, 78);
    // From column 78, "a", "b" and "c" take columns 78 to 80. The cursor stays at 80, so "d"
    // overwrites "c" and the row ends in "abd".
    screen_put("abcd");
    EXPECT_EQ(screen_text(25).substr(77), "abd");
    EXPECT_EQ(screen_row(), 25);
    EXPECT_EQ(screen_column(), 80);
    // On the status row CR goes back to column 1 of the same row; a move to a next row would have
    // to scroll the text area.
    screen_put("\rZ");
    EXPECT_EQ(screen_text(25).substr(0, 1), "Z");
    EXPECT_EQ(screen_row(), 25);
    EXPECT_EQ(row_text(24), "");  // nothing scrolled
}

TEST(screen_buffer, clear_blanks_the_text_area_in_the_current_background) {
    screen_reset();
    screen_put("text");
    screen_locate(25, 1);
    screen_put("status");
    screen_colour(14, 4);
    // Takes the cursor away from the corner, so the 1, 1 checked at the end is the work of
    // screen_clear.
    screen_locate(10, 10);
    screen_clear();
    for (int r = 1; r <= 24; ++r) {
        ASSERT_EQ(row_text(r), "");
        ASSERT_EQ(screen.cells[r - 1][79].bg, 4);
    }
    EXPECT_EQ(row_text(25), "status");
    // Still the background from before screen_colour: clearing stops at row 24, and a new colour
    // does not touch cells already drawn.
    EXPECT_EQ(screen.cells[24][0].bg, 0);
    EXPECT_EQ(screen_row(), 1);
    EXPECT_EQ(screen_column(), 1);
}

TEST(screen_buffer, cells_take_the_colour_of_the_moment) {
    screen_reset();
    // -1 leaves that half of the colour as it is: "a" is drawn 12 on 0, and after the call with
    // (-1, 3) "b" is drawn 12 on 3.
    screen_colour(12, -1);
    screen_put("a");
    screen_colour(-1, 3);
    screen_put("b");
    screen_colour(7, 0);
    screen_put("\xdb");
    EXPECT_EQ(screen.cells[0][0].fg, 12);
    EXPECT_EQ(screen.cells[0][0].bg, 0);
    EXPECT_EQ(screen.cells[0][1].fg, 12);
    EXPECT_EQ(screen.cells[0][1].bg, 3);
    // The byte 0xDB is 219 as an unsigned value. Where char is signed it would read as -37, so the
    // cell has to hold the unsigned one.
    EXPECT_EQ(screen.cells[0][2].ch, 219);
    EXPECT_EQ(screen.cells[0][2].fg, 7);
}

TEST(screen_buffer, locate_clamps_and_changes_mark_the_screen_dirty) {
    // Rows are held within 1 to 25 and columns within 1 to 80, each by itself: (-5, 40) becomes
    // (1, 40) and (12, 200) becomes (12, 80).
    struct { int row, column, want_row, want_column; } cases[] = {
        {0, 0, 1, 1}, {26, 81, 25, 80}, {-5, 40, 1, 40}, {12, 200, 12, 80}, {25, 1, 25, 1},
    };
    for (auto& c : cases) {
        screen_locate(c.row, c.column);
        EXPECT_EQ(screen_row(), c.want_row);
        EXPECT_EQ(screen_column(), c.want_column);
    }
    // The + turns each lambda, which captures nothing, into a plain function pointer; without it
    // the three have different types and cannot share one list.
    for (auto change : {+[] { screen_put("x"); }, +[] { screen_clear(); }, +[] { screen_locate(3, 3); }}) {
        // Cleared before each change, or the mark left by the previous one would satisfy the
        // check.
        screen.dirty = false;
        change();
        EXPECT_TRUE(screen.dirty);
    }
}

// ---------------------------------------------------------------------------
// Scripted platform

namespace {
port_config remote_port(int driver_mode = 1) {
    port_config c;
    c.port = 1;
    c.driver_mode = driver_mode;
    return c;
}
// Takes the bytes that have arrived so far, not those due later. It asks before each read because
// port_read_char answers -1 on an empty port, which would become a character of the text.
std::string read_port() {
    std::string out;
    while (port_input_waiting()) out += static_cast<char>(port_read_char());
    return out;
}
}  // namespace

TEST(script_clock, time_only_moves_in_waits_and_wraps_at_midnight) {
    script_reset(86000, "01-02-2027");
    EXPECT_DOUBLE_EQ(clock_time_of_day(), 86000);
    platform_wait(350.5);
    EXPECT_DOUBLE_EQ(clock_monotonic(), 350.5);
    EXPECT_DOUBLE_EQ(script_elapsed(), 350.5);
    platform_wait(100);
    // 86000 + 350.5 + 100 is 86450.5, and less the 86400 seconds of a day that is 50.5. The
    // monotonic clock does not wrap and shows 450.5; the scripted date stays the same past
    // midnight.
    EXPECT_DOUBLE_EQ(clock_time_of_day(), 50.5);
    EXPECT_EQ(clock_date(), "01-02-2027");
    platform_wait(0);
    EXPECT_DOUBLE_EQ(clock_monotonic(), 450.5);
}

TEST(script_clock, a_wait_ends_at_the_next_event_and_delays_count_from_taking) {
    script_reset();
    script_key("a", 5);
    // Not due at 5 together with "a": the delay starts when "a" is read, which happens at 12, so
    // this key comes at 17.
    script_key("b", 5);
    platform_wait(2);
    EXPECT_DOUBLE_EQ(script_elapsed(), 2);
    EXPECT_EQ(keyboard_read(), "");
    platform_wait(100);
    EXPECT_DOUBLE_EQ(script_elapsed(), 5);
    for (int i = 0; i < 3; ++i) platform_wait(0);  // looks between outputs
    platform_wait(100);  // the key is waiting: no time passes
    EXPECT_DOUBLE_EQ(script_elapsed(), 5);
    platform_wait(7);  // still not read: the program is not reading, time runs
    EXPECT_DOUBLE_EQ(script_elapsed(), 12);
    EXPECT_EQ(keyboard_read(), "a");
    platform_wait(100);  // "b" is due 5 s after "a" was taken
    EXPECT_DOUBLE_EQ(script_elapsed(), 17);
    EXPECT_EQ(keyboard_read(), "b");
    platform_wait(30);  // nothing left: the whole wait passes
    EXPECT_DOUBLE_EQ(script_elapsed(), 47);
    EXPECT_EQ(keyboard_read(), "");
}

TEST(script_queue, caller_bytes_and_keys_never_overtake_each_other) {
    script_reset();
    ASSERT_TRUE(port_open(remote_port()));
    script_caller("hi");
    // The length is given because the key starts with a zero byte; built from the literal alone
    // the string would be empty. Caller bytes and keys share one queue, so this key holds back the
    // "x" behind it.
    script_key(std::string("\0H", 2));
    script_caller("x", 1);
    EXPECT_EQ(keyboard_read(), "");  // the caller's bytes come first
    EXPECT_EQ(read_port(), "hi");
    EXPECT_FALSE(port_input_waiting());  // the key is next, not "x"
    EXPECT_EQ(keyboard_read(), std::string("\0H", 2));
    EXPECT_FALSE(port_input_waiting());  // "x" is due one second later
    platform_wait(10);
    EXPECT_DOUBLE_EQ(script_elapsed(), 1);
    EXPECT_EQ(read_port(), "x");
    EXPECT_EQ(port_read_char(), -1);
}

TEST(script_queue, one_event_arrives_whole_and_discard_drops_it) {
    script_reset();
    ASSERT_TRUE(port_open(remote_port()));
    script_caller("abc");
    script_caller("d");
    ASSERT_TRUE(port_input_waiting());
    EXPECT_EQ(port_read_char(), 'a');
    // Drops the rest of the event that has arrived, "bc". The event "d" has not come in yet and is
    // still delivered afterwards.
    port_discard_input();
    EXPECT_EQ(read_port(), "d");
}

TEST(script_port, open_answers_by_port_and_driver_mode) {
    struct open_case {
        const char* label;
        int port, driver_mode;
        bool driver_answer, want_result, want_in_use;
    } cases[] = {
        {"local", 0, 1, false, true, false},
        {"driver takes the port", 2, 1, true, true, true},
        {"driver refuses", 2, 1, false, false, false},
        {"direct mode ignores the driver", 3, 0, false, true, true},
        {"base address", 1016, 2, true, true, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        script_reset();
        script_set_driver_answer(c.driver_answer);
        // Sets a level other than 2 first, so the 2 expected after port_open comes from that call,
        // also where the port is local or refused.
        port_set_watch(0);
        port_config config;
        config.port = c.port;
        config.driver_mode = c.driver_mode;
        EXPECT_EQ(port_open(config), c.want_result);
        EXPECT_EQ(port_in_use(), c.want_in_use);
        EXPECT_EQ(script_port_open(), c.want_in_use);
        EXPECT_EQ(script_watch_level(), 2);  // opening sets level 2
        port_send("hello");
        EXPECT_EQ(script_caller_output(), c.want_in_use ? "hello" : "");
        port_close();
        // The second close must do nothing: an opened port counts one close, a local or refused
        // one none.
        port_close();
        EXPECT_FALSE(port_in_use());
        EXPECT_EQ(script_port_closes(), c.want_in_use ? 1 : 0);
    }
}

TEST(script_port, local_mode_takes_no_caller_input_but_keys_still_come) {
    script_reset();
    port_config local;
    ASSERT_TRUE(port_open(local));
    // With no port open, the caller's bytes and the hang-up must not block the queue: "q" comes 3
    // seconds after the start although "ignored" was queued ahead of it.
    script_caller("ignored");
    script_key("q", 3);
    script_hangup();
    EXPECT_FALSE(port_input_waiting());
    platform_wait(60);
    EXPECT_DOUBLE_EQ(script_elapsed(), 3);
    EXPECT_EQ(keyboard_read(), "q");
    platform_wait(1);
    EXPECT_FALSE(port_carrier_lost());  // no port: never lost
    EXPECT_FALSE(port_input_waiting());
}

TEST(script_port, carrier_watch_levels) {
    // Level 0 lets output and input go on after the hang-up, level 1 stops the output, and level 2
    // stops both.
    struct watch_case {
        int level;
        bool sent_after_hangup, input_after_hangup;
    } cases[] = {{0, true, true}, {1, false, true}, {2, false, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.level);
        script_reset();
        ASSERT_TRUE(port_open(remote_port()));
        // Has to follow port_open, which sets level 2 and would overwrite a level chosen earlier.
        port_set_watch(c.level);
        EXPECT_EQ(script_watch_level(), c.level);
        script_hangup(10);
        // Queued behind the hang-up, so these bytes become readable only after the carrier is
        // gone; at level 2 they are never handed over.
        script_caller("late");
        port_send("before ");
        EXPECT_FALSE(port_carrier_lost());
        platform_wait(60);
        EXPECT_DOUBLE_EQ(script_elapsed(), 10);  // the hang-up wakes the wait
        EXPECT_TRUE(port_carrier_lost());        // reported at every level
        port_send("after");
        EXPECT_EQ(script_caller_output(), c.sent_after_hangup ? "before after" : "before ");
        EXPECT_EQ(read_port(), c.input_after_hangup ? "late" : "");
    }
}

TEST(script_events, terminate_is_seen_once_due) {
    script_reset();
    script_terminate(30);
    EXPECT_FALSE(platform_end_requested());
    platform_wait(29);
    EXPECT_FALSE(platform_end_requested());
    // Starts at 29 and is cut short by the event due at 30; a wait that ran its full length would
    // end at 34.
    platform_wait(5);
    EXPECT_DOUBLE_EQ(script_elapsed(), 30);
    EXPECT_TRUE(platform_end_requested());
}

TEST(script_events, reset_starts_everything_fresh) {
    script_reset();
    ASSERT_TRUE(port_open(remote_port()));
    port_set_watch(0);
    script_set_driver_answer(false);
    port_send("x");
    platform_report("report");
    platform_print_plain("usage");
    script_hangup();
    script_terminate();
    script_key("k", 1);
    platform_wait(5);
    // Makes sure the state really was changed; otherwise the checks after the reset could pass on
    // values that never left their defaults.
    ASSERT_TRUE(platform_end_requested());
    ASSERT_TRUE(port_carrier_lost());
    // Called with the port still open and only the time given: the reset itself has to close the
    // port, and the date falls back to its default.
    script_reset(3600);
    EXPECT_DOUBLE_EQ(script_elapsed(), 0);
    EXPECT_DOUBLE_EQ(clock_time_of_day(), 3600);
    EXPECT_EQ(clock_date(), "12-22-2026");
    EXPECT_FALSE(platform_end_requested());
    EXPECT_FALSE(script_port_open());
    EXPECT_EQ(script_watch_level(), 2);
    EXPECT_EQ(script_caller_output(), "");
    EXPECT_TRUE(script_reports().empty());
    EXPECT_EQ(script_plain_output(), "");
    EXPECT_TRUE(port_open(remote_port()));  // the driver answers yes again
    EXPECT_FALSE(port_carrier_lost());
    platform_wait(10);
    // "k" was queued before the reset and never read; a queue that survived would deliver it
    // during the wait.
    EXPECT_EQ(keyboard_read(), "");  // the old queue is gone
}

TEST(script_events, reports_and_plain_text_are_kept_in_order) {
    script_reset();
    platform_report(" SYSOP: one");
    platform_report("two");
    // Plain text is joined as it comes, with no separator, while each report stays an entry of its
    // own.
    platform_print_plain("Usage: ");
    platform_print_plain("N<node>\n");
    EXPECT_EQ(script_reports(), (std::vector<std::string>{" SYSOP: one", "two"}));
    EXPECT_EQ(script_plain_output(), "Usage: N<node>\n");
    ASSERT_TRUE(port_open(remote_port()));
    port_send("abc");
    // Empties only the record of what was sent. The port stays open, so the next byte is recorded
    // from a clean start.
    script_clear_caller_output();
    port_send("d");
    EXPECT_EQ(script_caller_output(), "d");
}

TEST(script_events_death, a_visit_that_never_ends_aborts) {
    // In this style the child process runs the test binary anew and does not go on from a bare
    // fork, which is unreliable in a process with several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With nothing queued each wait passes its whole hour, so the loop reaches the limit after
    // about 48 rounds and ends with the message. A program that waits for input no script will
    // send therefore fails its test and does not hang it.
    EXPECT_DEATH(
        {
            script_reset();
            for (;;) platform_wait(3600);
        },
        "48 fake hours");
}
