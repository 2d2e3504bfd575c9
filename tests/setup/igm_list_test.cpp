// The update of IGM.DAT: what the new list holds, and that a failure never
// leaves the host without its list or with half of one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <set>

#include "platform/platform.h"
#include "setup/setup.h"
#include "tests/support/bounded_child.h"
#include "tests/support/file_owner.h"
#include "tests/support/setup_fixture.h"

namespace {

// Exercises the update of IGM.DAT, from its text functions up to whole updates on disk. The
// functions that match, split and rewrite lines get plain strings, while the update_list tests run
// update_igm_list in a temporary directory and then look at the outcome, the bytes, the owner and
// mode, and the files that remain. Some tests replace a function in the global list_files to make
// a late step fail, so the fixture resets it before and after the test. The last table checks how
// a result becomes the lines or the error the sysop reads.
const std::string entry = "`@The `0Quillane `@Area\r\n/doors/quil/QUILLANE.EXE N*\r\n";

// A line belongs to the add-on when it holds both "quil" and "lane" anywhere, in any case, even
// inside longer words: "Quilt Lanes Area" matches, "Memory Lane" has one half and does not. An
// uninstall removes lines by this test, so loosening it would take out other add-ons' lines.
TEST(addon_lines, both_halves_of_the_name_in_any_case_and_order) {
    struct row {
        const char* line;
        bool belongs;
    } rows[] = {
        {"`@The `0Quillane `@Area", true},
        {"C:\\QUILLANE\\QUILLANE.EXE N*", true},
        {"/opt/quillane/QUILLANE.EXE N*", true},
        {"lane quil", true},
        {"QuIl and then LaNe", true},
        {"Quilt Lanes Area", true},
        {"The Quil Hall", false},
        {"Memory Lane", false},
        {"`@The `0Quill `@Area", false},
        {"QUILANE", true},      // the halves may share their L
        {"", false},
    };
    for (const row& r : rows) EXPECT_EQ(belongs_to_addon(r.line), r.belongs) << r.line;
}

// Joining the pieces gives back the text byte for byte, which lets the rewrite keep foreign lines
// untouched. An empty text has no lines at all, and a "\n" straight after a CR LF is a line of its
// own: "\r\n\nx" gives three.
TEST(addon_lines, splitting_keeps_every_line_end) {
    struct row {
        std::string text;
        std::vector<std::string> lines;
    } rows[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a\r\n", "b\r\n"}},
        {"a\nb\n", {"a\n", "b\n"}},
        {"a\r\nb", {"a\r\n", "b"}},
        {"\r\n\nx", {"\r\n", "\n", "x"}},
    };
    for (const row& r : rows) EXPECT_EQ(split_keeping_ends(r.text), r.lines) << r.text;
}

// An appended entry brings its own CR LF ends even when the list uses bare LF, and the older lines
// are not converted. In the row that removes every line, six lines go in, the second, fourth and
// sixth match, and the other three come out in order.
TEST(rewrite_list, install_and_uninstall_table) {
    struct row {
        const char* what;
        bool installing;
        std::string before, after;
        bool found;
    } rows[] = {
        {"install into an empty list", true, "", entry, false},
        {"install after CR LF lines", true, "Dungeon\r\nD:\\DUN.EXE\r\n", "Dungeon\r\nD:\\DUN.EXE\r\n" + entry, false},
        {"install after LF lines keeps them", true, "Dungeon\n/d/dun N*\n", "Dungeon\n/d/dun N*\n" + entry, false},
        {"last line without an end is ended first", true, "Dungeon\r\n/d/dun N*", "Dungeon\r\n/d/dun N*\r\n" + entry, false},
        {"already listed: unchanged", true, "A\r\n" + entry + "B\n", "A\r\n" + entry + "B\n", true},
        {"uninstall the entry", false, "A\r\n" + entry + "B\r\n", "A\r\nB\r\n", true},
        {"uninstall every line of it, any case, others in order", false,
         "one\r\nquil...lane\r\ntwo\nLANE QUIL\r\nthree\r\nX:\\QUILLANE\\QUILLANE.EXE N*", "one\r\ntwo\nthree\r\n", true},
        {"uninstall keeps a last line without an end", false, entry + "last", "last", true},
        {"uninstall when not listed", false, "A\r\nB\nC", "A\r\nB\nC", false},
    };
    for (const row& r : rows) {
        // Starts as the opposite of the expected value, so a call that forgets to set it fails in
        // every row.
        bool found = !r.found;
        EXPECT_EQ(rewrite_list(r.before, r.installing, "/doors/quil/", found), r.after) << r.what;
        EXPECT_EQ(found, r.found) << r.what;
    }
}

// The directory and the program name are joined with nothing between them, which is why
// C:\DOORS\QUIL runs into QUILLANE.EXE here. Adding the separator is the work of
// directory_as_used, before the text gets this far.
TEST(rewrite_list, directory_is_used_exactly_as_typed) {
    bool found = false;
    EXPECT_EQ(rewrite_list("", true, "C:\\DOORS\\QUIL", found),
              "`@The `0Quillane `@Area\r\nC:\\DOORS\\QUILQUILLANE.EXE N*\r\n");
    EXPECT_EQ(rewrite_list("", true, " /x y/ ", found), "`@The `0Quillane `@Area\r\n /x y/ QUILLANE.EXE N*\r\n");
}

// Gives each test an empty host directory of its own and the real file operations.
class update_list : public ::testing::Test {
protected:
    temp_dir host;
    void SetUp() override {
        ASSERT_FALSE(host.path.empty());
        list_files_reset();
    }
    // Runs even when an ASSERT has left the test early, so a hook that throws cannot reach the
    // next test.
    void TearDown() override { list_files_reset(); }
};

// A missing list in an existing directory counts as an empty one: the outcome is updated, not
// list_missing.
TEST_F(update_list, install_into_a_directory_without_a_list_creates_it) {
    list_result r = update_igm_list(true, host.path, "/doors/quil/");
    EXPECT_EQ(r.outcome, list_outcome::updated);
    EXPECT_FALSE(r.entry_found);
    EXPECT_EQ(read_bytes(host.file("IGM.DAT")), entry);
    EXPECT_FALSE(host.has("IGM.TMP"));
}

// entry_found tells what the list held before the call, so the first install reports false and the
// second true. The second is still an updated outcome, and its text is the same.
TEST_F(update_list, install_twice_leaves_one_entry) {
    write_bytes(host.file("IGM.DAT"), "Dungeon\r\n/d/dun N*\r\n");
    EXPECT_FALSE(update_igm_list(true, host.path, "/doors/quil/").entry_found);
    list_result again = update_igm_list(true, host.path, "/doors/quil/");
    EXPECT_EQ(again.outcome, list_outcome::updated);
    EXPECT_TRUE(again.entry_found);
    EXPECT_EQ(read_bytes(host.file("IGM.DAT")), "Dungeon\r\n/d/dun N*\r\n" + entry);
}

// The add-on directory is left empty because removal goes by the names in the lines, not by the
// path that was installed.
TEST_F(update_list, uninstall_removes_the_entry_and_keeps_the_rest) {
    write_bytes(host.file("IGM.DAT"), "A\r\n" + entry + "B\r\n");
    list_result r = update_igm_list(false, host.path, "");
    EXPECT_EQ(r.outcome, list_outcome::updated);
    EXPECT_TRUE(r.entry_found);
    EXPECT_EQ(read_bytes(host.file("IGM.DAT")), "A\r\nB\r\n");
}

// The byte 0x1a is the DOS end-of-file mark, and a reader that honours it stops there. The nine
// bytes before it are kept, the mark is dropped, and the entry follows them directly.
TEST_F(update_list, list_ends_at_ctrl_z_so_the_entry_is_not_hidden_behind_it) {
    write_bytes(host.file("IGM.DAT"), "Dungeon\r\n\x1a");
    update_igm_list(true, host.path, "/doors/quil/");
    EXPECT_EQ(read_bytes(host.file("IGM.DAT")), "Dungeon\r\n" + entry);
}

// File names are case-sensitive here, so creating IGM.DAT beside igm.dat would leave the directory
// with two lists. The update has to find the existing name and write back under it.
TEST_F(update_list, a_case_variant_of_the_list_is_the_one_updated) {
    write_bytes(host.file("igm.dat"), "Dungeon\r\n");
    EXPECT_EQ(update_igm_list(true, host.path, "/doors/quil/").outcome, list_outcome::updated);
    EXPECT_EQ(read_bytes(host.file("igm.dat")), "Dungeon\r\n" + entry);
    EXPECT_FALSE(host.has("IGM.DAT"));
    EXPECT_FALSE(host.has("IGM.TMP"));
}

TEST_F(update_list, list_that_cannot_be_opened_is_not_found) {
    write_bytes(host.file("plain-file"), "not a directory");
    // A file used as a directory and a directory that does not exist give the same outcome, for
    // install and uninstall alike, and neither is created.
    EXPECT_EQ(update_igm_list(true, host.path + "plain-file/", "/q/").outcome, list_outcome::list_missing);
    EXPECT_EQ(update_igm_list(false, host.path + "no-such-directory/", "").outcome, list_outcome::list_missing);
    EXPECT_EQ(read_bytes(host.file("plain-file")), "not a directory");
    // Joined directly: without a trailing slash the name runs on from the
    // text typed and the list is made beside it.
    EXPECT_EQ(update_igm_list(true, host.path + "plain-file", "/q/").outcome, list_outcome::updated);
    EXPECT_TRUE(host.has("plain-fileIGM.DAT"));
}

TEST_F(update_list, tmp_that_cannot_be_written_leaves_the_list_as_it_was) {
    const std::string before = "A\r\n" + entry + "B\n";
    write_bytes(host.file("IGM.DAT"), before);
    // A directory of that name cannot be opened for writing even by root, whereas a permission bit
    // would not stop a test run as root.
    std::filesystem::create_directory(host.file("IGM.TMP"));
    std::filesystem::create_directory(host.file("IGM.TMP/keep"));
    for (bool installing : {true, false}) {
        // The list already holds an entry, so the install has nothing to add, yet it still reports
        // tmp_failed: the new file is written even when the text would not change.
        list_result r = update_igm_list(installing, host.path, "/other/");
        EXPECT_EQ(r.outcome, list_outcome::tmp_failed);
        EXPECT_EQ(read_bytes(host.file("IGM.DAT")), before);
    }
    // The sysop's directory is not ours to remove, nor is anything left beside it.
    EXPECT_TRUE(std::filesystem::is_directory(host.file("IGM.TMP/keep")));
    auto listing = std::filesystem::directory_iterator(host.path);
    // The iterator does not descend, so the directory inside IGM.TMP is not counted.
    EXPECT_EQ(std::distance(begin(listing), end(listing)), 2);  // IGM.DAT and IGM.TMP
}

// Takes the place of the rename step and fails as the real one does, by throwing; update_igm_list
// has to turn the exception into an outcome.
void failing_rename(const file_held& from, const file_held&) {
    throw run_time_error{"cannot rename " + from.shown + ": Input/output error"};
}

TEST_F(update_list, failed_rename_leaves_the_list_and_removes_the_tmp) {
    const std::string before = "Dungeon\r\n/d/dun N*\r\n";
    write_bytes(host.file("IGM.DAT"), before);
    // By the time the rename runs, IGM.TMP is complete, so this failure shows that the finished
    // file is cleaned up too.
    list_files.rename_over = failing_rename;
    list_result r = update_igm_list(true, host.path, "/doors/quil/");
    EXPECT_EQ(r.outcome, list_outcome::rename_failed);
    EXPECT_EQ(read_bytes(host.file("IGM.DAT")), before);
    EXPECT_FALSE(host.has("IGM.TMP"));
}

// Sets the umask for a scope. umask returns the previous mask, which is the one way to read it,
// and the destructor puts it back even when an ASSERT returns early; the mask belongs to the whole
// process and would otherwise affect later tests.
struct umask_guard {
    mode_t saved;
    explicit umask_guard(mode_t mask) : saved(::umask(mask)) {}
    ~umask_guard() { ::umask(saved); }
};

TEST_F(update_list, the_list_keeps_its_owner_group_and_mode) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a list that belongs to another user";
    // The host runs as its own user; the sysop runs setup with sudo and a
    // tight umask.
    umask_guard mask(077);
    // The members are mode, user and group, in that order. The ids need only differ from root's,
    // under which the test runs.
    const file_owner bbs = {0664, 65534, 65534};
    write_bytes(host.file("IGM.DAT"), "Dungeon\r\n");
    ASSERT_EQ(::chown(host.file("IGM.DAT").c_str(), bbs.uid, bbs.gid), 0);
    // The file was made under the mask 077, which takes every right from group and others. chmod
    // is not subject to the mask, so the mode becomes exactly 0664.
    ASSERT_EQ(::chmod(host.file("IGM.DAT").c_str(), bbs.mode), 0);
    struct pass {
        bool installing;
        std::string list_after;
    } passes[] = {{true, "Dungeon\r\n" + entry}, {true, "Dungeon\r\n" + entry}, {false, "Dungeon\r\n"}};
    // The passes follow one another on the same file: a first install, one that finds its entry,
    // then an uninstall. Each puts a new file in place of the list, so owner and mode have to be
    // carried over each time.
    for (const pass& p : passes) {
        ASSERT_EQ(update_igm_list(p.installing, host.path, "/doors/quil/").outcome, list_outcome::updated);
        EXPECT_EQ(read_bytes(host.file("IGM.DAT")), p.list_after);
        EXPECT_EQ(owner_of(host.file("IGM.DAT")), bbs) << (p.installing ? "install" : "uninstall");
        EXPECT_FALSE(host.has("IGM.TMP"));
    }
}

// IGM.TMP is readable by its maker only until it has the list's owner and
// mode: root's umask never shows it to others meanwhile.
TEST_F(update_list, the_new_list_is_private_until_it_takes_the_old_ones_mode) {
    // With an empty mask nothing is stripped from a new file's mode, so the 0600 seen below must
    // come from the mode asked for when IGM.TMP is made.
    umask_guard mask(0);
    write_bytes(host.file("IGM.DAT"), "Dungeon\r\n");
    ASSERT_EQ(::chmod(host.file("IGM.DAT").c_str(), 0644), 0);
    // Static because a lambda that becomes a plain function pointer cannot capture. It is cleared
    // separately since its initializer would run once, even if the test is repeated in one
    // process.
    static unsigned mode_before;
    mode_before = 0;
    // Looks at the new file just before the attributes are given, then calls the real function so
    // the update can finish and the final mode can be checked as well.
    list_files.give_attributes = [](const file_held& file, const file_held& model) {
        struct stat st;
        // The mask 07777 drops the file type bits that st_mode also holds.
        if (::fstat(file.fd, &st) == 0) mode_before = st.st_mode & 07777;
        file_held_give_attributes(file, model);
    };
    ASSERT_EQ(update_igm_list(true, host.path, "/doors/quil/").outcome, list_outcome::updated);
    EXPECT_EQ(mode_before, 0600u);
    EXPECT_EQ(owner_of(host.file("IGM.DAT")).mode, 0644u);
}

// A new list is for the host's user: whatever the umask of the sysop's shell,
// its owner may read and write it, and the group may read it when the group
// may read the directory.
TEST_F(update_list, a_new_list_is_readable_whatever_the_umask) {
    // The rows agree with one sum: 0666 less the umask, plus 0600 for the owner, plus 0040 if the
    // directory's group may read. Umask 077 in a 0755 directory leaves 0600 and gains 0040, so
    // 0640; umask 0277 leaves 0400 and gets the owner's write bit back, so 0600. In the 0711 row
    // the group bit comes from the umask 027 alone.
    struct row {
        unsigned mask_bits, directory_mode, list_mode;
    } rows[] = {
        {022, 0755, 0644}, {077, 0755, 0640}, {077, 0700, 0600}, {0277, 0700, 0600},
        {002, 0775, 0664}, {077, 0750, 0640}, {027, 0711, 0640}, {0, 0700, 0666},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << r.mask_bits << ", directory " << r.directory_mode);
        // An existing list would pass its own mode on, and the row would not test a new one.
        std::filesystem::remove(host.file("IGM.DAT"));
        ASSERT_EQ(::chmod(host.root().c_str(), r.directory_mode), 0);
        umask_guard mask(static_cast<mode_t>(r.mask_bits));
        ASSERT_EQ(update_igm_list(true, host.path, "/doors/quil/").outcome, list_outcome::updated);
        // The braces hold commas, which the macro would take for more arguments without the outer
        // parentheses.
        EXPECT_EQ(owner_of(host.file("IGM.DAT")), (file_owner{r.list_mode, ::geteuid(), ::getegid()}));
        EXPECT_EQ(read_bytes(host.file("IGM.DAT")), entry);
    }
    ::chmod(host.root().c_str(), 0700);
}

TEST_F(update_list, a_list_that_is_a_symbolic_link_stays_one_and_its_target_is_updated) {
    std::filesystem::create_directories(host.file("real/lists"));
    struct row {
        const char* what;
        std::string link_to;   // "@" stands for the host directory
        std::string target;
    } rows[] = {
        {"relative link", "real/lists/igm.list", "real/lists/igm.list"},
        {"absolute link", "@real/krazium.igm", "real/krazium.igm"},
    };
    for (const row& r : rows) {
        // Removes the link, not the file it names, so the first row's target is still there for
        // the listing at the end.
        std::filesystem::remove(host.file("IGM.DAT"));
        write_bytes(host.file(r.target), "Dungeon\r\n");
        ::chmod(host.file(r.target).c_str(), 0640);
        // A relative link text is read from the directory that holds the link, so it is stored as
        // written; "@" is replaced by the host directory to make it absolute.
        std::string pointed = r.link_to[0] == '@' ? host.file(r.link_to.substr(1)) : r.link_to;
        std::filesystem::create_symlink(pointed, host.file("IGM.DAT"));
        // The install adds the entry to the target and the uninstall takes it out again, so the
        // second pass must end with the text the target began with.
        for (bool installing : {true, false}) {
            EXPECT_EQ(update_igm_list(installing, host.path, "/doors/quil/").outcome, list_outcome::updated) << r.what;
            EXPECT_TRUE(std::filesystem::is_symlink(host.file("IGM.DAT"))) << r.what;
            EXPECT_EQ(std::filesystem::read_symlink(host.file("IGM.DAT")).string(), pointed) << r.what;
            EXPECT_EQ(read_bytes(host.file(r.target)), installing ? "Dungeon\r\n" + entry : "Dungeon\r\n") << r.what;
            EXPECT_EQ(owner_of(host.file(r.target)).mode, 0640u) << r.what;
        }
    }
    // IGM.TMP went beside each target and is gone again.
    std::set<std::string> all;
    // The walk reports the link itself as one entry. A set is used because the order of a
    // directory walk is not fixed.
    for (auto& e : std::filesystem::recursive_directory_iterator(host.path))
        all.insert(e.path().lexically_relative(host.path).string());
    EXPECT_EQ(all, (std::set<std::string>{"IGM.DAT", "real", "real/lists", "real/lists/igm.list",
                                          "real/krazium.igm"}));
}

TEST_F(update_list, a_link_of_the_hosts_user_to_a_file_not_its_own_is_not_followed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
    // Run by root, setup would otherwise rewrite any file the link names.
    const std::string roots = "root:x:0:0::/root:/bin/sh\n";
    write_bytes(host.file("roots-file"), roots);
    std::filesystem::create_symlink(host.file("roots-file"), host.file("IGM.DAT"));
    // lchown changes the link and not its target. The link now belongs to one user and the file it
    // names to root, which is the pair that must be refused.
    ASSERT_EQ(::lchown(host.file("IGM.DAT").c_str(), 65534, 65534), 0);
    for (bool installing : {true, false}) {
        EXPECT_EQ(update_igm_list(installing, host.path, "/doors/quil/").outcome, list_outcome::link_refused);
        EXPECT_EQ(read_bytes(host.file("roots-file")), roots);
        EXPECT_TRUE(std::filesystem::is_symlink(host.file("IGM.DAT")));
        EXPECT_FALSE(host.has("IGM.TMP"));
    }
}

TEST_F(update_list, a_link_loop_is_refused_and_left_alone) {
    // Either link can be made while its target is missing. Following IGM.DAT leads to IGM.LNK and
    // back, so no file is ever reached, and the outcome is the one for a forbidden link.
    std::filesystem::create_symlink("IGM.LNK", host.file("IGM.DAT"));
    std::filesystem::create_symlink("IGM.DAT", host.file("IGM.LNK"));
    EXPECT_EQ(update_igm_list(true, host.path, "/doors/quil/").outcome, list_outcome::link_refused);
    EXPECT_EQ(std::filesystem::read_symlink(host.file("IGM.DAT")), "IGM.LNK");
    EXPECT_EQ(std::filesystem::read_symlink(host.file("IGM.LNK")), "IGM.DAT");
    EXPECT_FALSE(host.has("IGM.TMP"));
}

// Replaces the step that copies owner and mode. The throw comes before the rename, as the
// untouched list in the test below shows.
void failing_attributes(const file_held& file, const file_held&) {
    throw run_time_error{"cannot give its owner and group to " + file.shown + ": Operation not permitted"};
}

TEST_F(update_list, owner_that_cannot_be_given_leaves_the_list_and_removes_the_tmp) {
    const std::string before = "A\r\n" + entry;
    write_bytes(host.file("IGM.DAT"), before);
    list_files.give_attributes = failing_attributes;
    for (bool installing : {true, false}) {
        list_result r = update_igm_list(installing, host.path, "/other/");
        EXPECT_EQ(r.outcome, list_outcome::owner_failed);
        // A failure to keep the owner counts as an error, not as a warning after a finished
        // update.
        EXPECT_TRUE(outcome_is_error(r));
        EXPECT_EQ(read_bytes(host.file("IGM.DAT")), before);
        EXPECT_FALSE(host.has("IGM.TMP"));
    }
}

TEST_F(update_list, a_directory_is_used_with_its_separator) {
    std::filesystem::create_directories(host.file("krazium"));
    std::filesystem::create_symlink("krazium", host.file("krazium-link"));
    write_bytes(host.file("plain-file"), "x");
    // host.path ends with a slash, and dropping it gives the text a sysop would type without one.
    const std::string bare = host.path.substr(0, host.path.size() - 1);
    // A slash is added when the text names a directory, also through a link, and has none at its
    // end. Two slashes stay two, and text that names a file, nothing, or a name in the wrong case
    // comes back unchanged.
    struct row {
        std::string typed, used;
    } rows[] = {
        {bare, host.path},
        {host.path, host.path},
        {host.file("krazium"), host.file("krazium/")},
        {host.file("krazium-link"), host.file("krazium-link/")},
        {host.file("krazium//"), host.file("krazium//")},
        {host.file("plain-file"), host.file("plain-file")},   // not a directory: as typed
        {host.file("missing"), host.file("missing")},
        {host.file("KRAZIUM"), host.file("KRAZIUM")},
        {"", ""},
    };
    for (const row& r : rows) EXPECT_EQ(directory_as_used(r.typed), r.used) << r.typed;
}

// A list that is not a regular file: a FIFO would hold setup for ever, a
// device or a socket is nothing the host wrote. Refused after one look.
TEST_F(update_list, a_list_that_is_not_a_regular_file_is_refused_without_waiting) {
    // The maker reports whether it worked, since a device node needs root.
    struct special_case {
        const char* what;
        bool (*make)(const std::string& path);
    } cases[] = {
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }},
        {"device (a link of ours to /dev/zero)", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
        {"device node",
         [](const std::string& p) { return ::geteuid() == 0 && ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0; }},
    };
    for (const special_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string list = host.file("IGM.DAT");
        // Failure is accepted for the device node alone; for the other kinds the assertion stops
        // the test.
        if (!c.make(list)) {
            ASSERT_EQ(std::string(c.what), "device node") << "cannot make it";
            continue;   // not root: the link to a device stands for it
        }
        for (bool installing : {true, false}) {
            // The update runs in a child with a deadline (-1: still waiting
            // after 10 s); it tells its outcome by its exit status.
            int outcome = run_bounded([&] { return static_cast<int>(update_igm_list(installing, host.path, "/q/").outcome); });
            EXPECT_EQ(outcome, static_cast<int>(list_outcome::not_regular)) << (outcome < 0 ? "setup waits on it" : "");
            struct stat st;
            // lstat looks at the link itself, so the link to /dev/zero must still be there as well
            // as the FIFO and the node.
            ASSERT_EQ(::lstat(list.c_str(), &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced by a regular file";
            EXPECT_FALSE(host.has("IGM.TMP"));
        }
        // The next kind is made under the same name, which must be free.
        std::filesystem::remove(list);
    }
    // A directory named IGM.DAT is still a list that is not found.
    std::filesystem::create_directory(host.file("IGM.DAT"));
    EXPECT_EQ(update_igm_list(true, host.path, "/q/").outcome, list_outcome::list_missing);
}

TEST(pass_messages, what_each_outcome_tells) {
    const std::string already = "     -- Quillane IGM is already installed! --";
    const std::string not_listed = "     -- Quillane IGM was not found in IGM.DAT! --";
    const std::string installed = "     -- Quillane IGM is now installed. --";
    const std::string removed = "     -- Quillane IGM is now un-installed. --";
    // In every row either the lines or the error is filled, and the other is empty. The same
    // entry_found gives opposite messages for the two directions: true is "already installed" for
    // an install and success for an uninstall.
    struct row {
        bool installing;
        list_result result;
        std::vector<std::string> lines;
        std::string error;
    } rows[] = {
        {true, {list_outcome::updated, false, ""}, {installed}, ""},
        {true, {list_outcome::updated, true, ""}, {already}, ""},
        {false, {list_outcome::updated, true, ""}, {removed}, ""},
        {false, {list_outcome::updated, false, ""}, {not_listed}, ""},
        {true, {list_outcome::list_missing, false, ""}, {},
         "IGM.DAT is not found in the Krazium directory you specified."},
        {true, {list_outcome::tmp_failed, false, ""}, {},
         "IGM.TMP could not be written; IGM.DAT was left as it was."},
        {false, {list_outcome::rename_failed, true, ""}, {},
         "IGM.TMP could not replace IGM.DAT; IGM.DAT was left as it was."},
        {false, {list_outcome::link_refused, false, ""}, {},
         "IGM.DAT is a link setup may not follow; IGM.DAT was left as it was."},
        {true, {list_outcome::owner_failed, false, ""}, {},
         "IGM.DAT's owner and mode cannot be kept; IGM.DAT was left as it was."},
        {true, {list_outcome::not_regular, false, ""}, {},
         "IGM.DAT is not a regular file; IGM.DAT was left as it was."},
    };
    for (const row& r : rows) {
        std::vector<std::string> lines;
        for (const setup_line& line : pass_messages(r.installing, r.result)) {
            lines.push_back(line.text);
            // Colour 10 marks a change that was made, 13 a pass that found nothing to do.
            EXPECT_EQ(line.colour, line.text == installed || line.text == removed ? 10 : 13);
        }
        EXPECT_EQ(lines, r.lines);
        EXPECT_EQ(error_message(r.result), r.error);
    }
}

}  // namespace
