// The console program on the scripted platform: the main menu, the menu
// selector's keys, path entry and confirmation, the update screens, whole
// passes, and the command-line mode.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/platform.h"
#include "setup/setup.h"
#include "tests/support/setup_fixture.h"

namespace {

// Drives the setup program with scripted keys and time, and checks the screen, the plain output,
// the exit status and the files left on disk. A test queues its keys, puts the end guard behind
// them and then makes its call, since that call reads keys until it is done. ask_paths fills a
// setup_pass, run_update carries one out, and setup_main joins the two behind the menu or works
// from arguments. Script, screen, file hooks, current directory and state setting are shared, so
// the fixture and the table loops reset what they use.
const std::string entry = "`@The `0Quillane `@Area\r\n/doors/quil/QUILLANE.EXE N*\r\n";
// The entry for the add-on directory the tests type: doors/quil/ under the
// test's directory, which is the current one.
const std::string typed_entry = "`@The `0Quillane `@Area\r\ndoors/quil/QUILLANE.EXE N*\r\n";

// The directories the tests type, made in the test's directory; the add-on
// directory holds its program.
const char* const typed_directories[] = {"hostdir", "doors/quil", "first", "a1", "second", "a2", "h",
                                         "y", "a", "ab", " d ", "C:\\KRAZIUM", "elsewhere"};

// Each test runs inside its own temporary directory, so relative paths such as "hostdir" are real
// directories there and a misplaced file shows up in it.
class console : public ::testing::Test {
protected:
    temp_dir host;
    std::string saved_directory;
    void SetUp() override {
        ASSERT_FALSE(host.path.empty());
        script_reset();
        screen_reset();
        list_files_reset();
        // The record of installed hosts goes into the test's directory,
        // never the machine's.
        std::filesystem::create_directories(host.file("state"));
        // A lasting setting is needed because the tests call script_reset again between rows,
        // which drops a setting made for one visit.
        script_set_lasting_setting("QUILLANE_STATE_DIR", host.file("state"));
        // Has to be read before the chdir, or TearDown would have nowhere to return to.
        saved_directory = std::filesystem::current_path().string();
        ASSERT_EQ(::chdir(host.path.c_str()), 0);
        // Relative names, so this must follow the chdir. ask_paths refuses a directory that does
        // not exist, which means a path typed in a test has to be in this list or be made by the
        // test. The backslash in C:\KRAZIUM is an ordinary character of one name.
        for (const char* d : typed_directories) std::filesystem::create_directories(d);
        write_bytes("doors/quil/QUILLANE.EXE", "#!/bin/sh\n");
        // Without the execute bit each install from this directory would add a warning to the
        // output.
        ASSERT_EQ(::chmod("doors/quil/QUILLANE.EXE", 0755), 0);
    }
    // The temporary directory is a member and is destroyed after this, when the process has left
    // it. The state setting is emptied because script_reset does not clear lasting ones.
    void TearDown() override {
        list_files_reset();
        script_set_lasting_setting("QUILLANE_STATE_DIR", "");
        (void)!::chdir(saved_directory.c_str());
    }

    // The keys are all queued: the guard goes after them, and the pass
    // that will read them is for an install or an uninstall.
    static setup_pass keys_queued_pass(bool installing) {
        // Keys queued later would come after the guard, so a test calls this last. When the keys
        // run out during ask_paths, the guard ends it with setup_quit, and several tests expect
        // exactly that.
        end_guard();
        setup_pass pass;
        pass.installing = installing;
        return pass;
    }
};

TEST_F(console, main_menu_rows_and_colours) {
    draw_main_menu();
    // Sixteen blanks and 49 dashes fill columns 17 to 65, the two columns whose colour is checked
    // below.
    const std::string dashes = std::string(16, ' ') + std::string(49, '-');
    // A case gives the row, its text, a column counted from 1 and the colour there. Column 0 means
    // that the row has no colour to check, as for the blank ones.
    const std::vector<screen_row_case> rows = {
        {1, dashes, 17, 14},
        {2, "                                  THE QUILLANE", 35, 15},
        {3, "                                  A Krazium IGM", 35, 12},
        {4, "", 0, 0},
        {7, dashes, 65, 14},
        {8, "", 0, 0},
        {9, "", 0, 0},
        {10, "                           1) Install The Quillane", 28, 15},
        {10, "                           1) Install The Quillane", 31, 11},
        {11, "                           2) Un-Install The Quillane", 29, 15},
        {11, "                           2) Un-Install The Quillane", 50, 11},
        {12, "                           3) Exit from Setup", 28, 15},
        {12, "                           3) Exit from Setup", 36, 11},
        {13, "", 0, 0},
    };
    expect_screen_rows(rows);
    // The two credit rows carry text of their own in colour 9.
    for (int row : {5, 6}) {
        std::string text = row_text(row);
        ASSERT_FALSE(text.empty()) << "row " << row;
        // find_first_not_of counts from 0 and the screen's columns from 1.
        EXPECT_EQ(colour_at(row, static_cast<int>(text.find_first_not_of(' ')) + 1), 9);
    }
}

TEST_F(console, menu_selector_keys) {
    // An arrow key arrives as two bytes, a zero and then H or P, and the explicit length 2 keeps
    // the zero from ending the string. A letter picks its item at once without moving the marker,
    // so "b" chooses 2 while the marker stays on row 10. Movement wraps: H twice goes from 1 to 3
    // to 2, and three steps down end at 1 again. ESC yields 0 wherever the marker is.
    struct row {
        const char* what;
        std::vector<std::string> keys;
        int chosen;
        int marker_row;
    } rows[] = {
        {"A", {"A"}, 1, 10},
        {"lower-case b", {"b"}, 2, 10},
        {"C", {"C"}, 3, 10},
        {"digits do nothing", {"1", "2", "3", "\r"}, 1, 10},
        {"a letter past the items does nothing", {"D", "Z", " "}, 1, 10},
        {"space takes the current item", {std::string("\0P", 2), " "}, 2, 11},
        {"up arrow from item 1 goes to item 3", {std::string("\0H", 2), "\r"}, 3, 12},
        {"H moves up as well", {"H", "H", "\r"}, 2, 11},
        {"lower-case h does not", {"h", "\r"}, 1, 10},
        {"down arrow past the last comes back to the first", {std::string("\0P", 2), "P", std::string("\0P", 2), "\r"}, 1, 10},
        {"ESC", {"\x1b"}, 0, 10},
        {"ESC after moving", {"P", "\x1b"}, 0, 11},
    };
    for (const row& r : rows) {
        script_reset();
        draw_main_menu();
        for (const std::string& key : r.keys) script_key(key);
        end_guard();
        // Three items below row 9, so item 1 is on row 10 and item 3 on row 12.
        EXPECT_EQ(select_menu_item(3, 9), r.chosen) << r.what;
        // The other item rows are checked for a blank as well, since a move has to erase the old
        // marker. The cells count from 0, so index 25 is column 26.
        for (int item_row : {10, 11, 12})
            EXPECT_EQ(screen.cells[item_row - 1][25].ch, item_row == r.marker_row ? '$' : ' ')
                << r.what << ", row " << item_row;
    }
}

TEST_F(console, marker_colour_cycles_every_tenth_of_a_second) {
    // The colours run 14, 10, 12, 13 and start over. A key after 0.25 seconds has seen two changes
    // and finds 12; after 0.45 it has seen four and finds 14 again. The times lie halfway between
    // changes, so rounding cannot tip a row over.
    struct row {
        double key_after;
        int colour;
    } rows[] = {{0.05, 14}, {0.15, 10}, {0.25, 12}, {0.35, 13}, {0.45, 14}, {0.55, 10}};
    for (const row& r : rows) {
        script_reset();
        draw_main_menu();
        script_key("\r", r.key_after);
        end_guard();
        EXPECT_EQ(select_menu_item(3, 9), 1);
        EXPECT_EQ(colour_at(10, 26), r.colour) << "key after " << r.key_after;
    }
}

TEST_F(console, install_paths_screen) {
    // The keys are queued in the order the questions come: host directory, add-on directory, then
    // the answer.
    sysop_types_line("hostdir/");
    sysop_types_line("doors/quil/");
    script_key("y");
    setup_pass pass = keys_queued_pass(true);
    ASSERT_TRUE(ask_paths(pass));
    EXPECT_EQ(pass.host_directory, "hostdir/");
    EXPECT_EQ(pass.addon_directory, "doors/quil/");

    const std::string header = "          ---------------Installing Quillane IGM ---------------";
    // Row 1 is listed once for each colour band. Its left dashes fill columns 11 to 25 and change
    // colour every five columns, 15, 7, 8; the title starts at 26 with 9, and the right dashes
    // from 50 to 64 mirror the left ones. On row 7 the prompt takes 14 columns, so what is typed
    // begins at column 15 in its own colour.
    const std::vector<screen_row_case> rows = {
        {1, header, 11, 15}, {1, header, 16, 7}, {1, header, 21, 8}, {1, header, 26, 9},
        {1, header, 50, 8}, {1, header, 55, 7}, {1, header, 64, 15},
        {4, "        Complete path to MASTER KRAZIUM directory.", 9, 14},
        {5, "        The final / may be left out.", 9, 14},
        {6, "        Example is /home/bbs/krazium/", 9, 14},
        {7, "        ----> hostdir/", 9, 15},
        {7, "        ----> hostdir/", 15, 12},
        {8, "", 0, 0},
        {9, "        Complete path to MASTER QUILLANE directory.", 9, 10},
        {10, "        The final / may be left out.", 9, 10},
        {11, "        Example is /usr/lib/quillane/", 9, 10},
        {12, "        ----> doors/quil/", 15, 12},
        {13, "", 0, 0},
        {14, "", 0, 0},
        {15, "       Krazium: hostdir/", 8, 12},
        {15, "       Krazium: hostdir/", 17, 14},
        {16, "     Quillane: doors/quil/", 6, 12},
        {16, "     Quillane: doors/quil/", 16, 14},
        {17, "", 0, 0},
        {18, "      Are these paths correct? (Y/N) <ESC> to cancel:", 7, 3},
        {18, "      Are these paths correct? (Y/N) <ESC> to cancel:", 32, 11},
        {18, "      Are these paths correct? (Y/N) <ESC> to cancel:", 38, 3},
    };
    expect_screen_rows(rows);
    EXPECT_EQ(row_text(19), "");   // the answer is not echoed
}

TEST_F(console, uninstall_path_screen_asks_for_the_host_only) {
    sysop_types_line("C:\\KRAZIUM\\");
    script_key("Y");
    setup_pass pass = keys_queued_pass(false);
    ASSERT_TRUE(ask_paths(pass));
    EXPECT_EQ(pass.host_directory, "C:\\KRAZIUM/");   // a final backslash is a slash
    EXPECT_EQ(pass.addon_directory, "");
    EXPECT_EQ(row_text(1), "          ---------------Un-Installing Quillane ---------------");
    // The title here is one character shorter than the install one, so the right dashes begin at
    // column 49 instead of 50.
    EXPECT_EQ(colour_at(1, 26), 10);
    EXPECT_EQ(colour_at(1, 49), 8);
    // The input row keeps the text as typed, with its backslash, while the confirmation row below
    // shows the path that will be used.
    EXPECT_EQ(row_text(7), "        ----> C:\\KRAZIUM\\");
    EXPECT_EQ(row_text(10), "       Krazium: C:\\KRAZIUM/");
    EXPECT_EQ(row_text(12), "      Is this path correct? (Y/N) <ESC> to cancel:");
    // row_holding returns 0 when no row has the text. The colon in the next search keeps the
    // title's "Quillane" from matching.
    EXPECT_EQ(row_holding("MASTER QUILLANE"), 0);
    EXPECT_EQ(row_holding("Quillane: "), 0);
}

TEST_F(console, no_asks_again_and_other_keys_are_ignored) {
    sysop_types_line("first/");
    sysop_types_line("a1/");
    // "No" discards both paths and starts again with the host directory, so two new lines follow.
    script_key("n");
    sysop_types_line("second/");
    sysop_types_line("a2/");
    // A stray Enter must not count as a yes: the question waits for Y, N or ESC.
    for (const char* key : {"x", "\r", " ", "1"}) script_key(key);
    script_key(std::string("\0H", 2));
    script_key("Y");
    setup_pass pass = keys_queued_pass(true);
    ASSERT_TRUE(ask_paths(pass));
    EXPECT_EQ(pass.host_directory, "second/");
    EXPECT_EQ(pass.addon_directory, "a2/");
    EXPECT_EQ(row_text(1), "          ---------------Installing Quillane IGM ---------------");
    // The first attempt has to be gone from the screen, not left under the second one.
    EXPECT_EQ(row_holding("first/"), 0);
}

TEST_F(console, esc_at_the_confirmation_ends_the_program) {
    sysop_types_line("h/");
    script_key("\x1b");
    setup_pass pass = keys_queued_pass(false);
    // Leaving is an exception and not a return value, so it passes through the callers at once.
    // Within setup_main it is a normal end with status 0, as whole_runs shows.
    EXPECT_THROW(ask_paths(pass), setup_quit);
}

TEST_F(console, path_line_editing) {
    // Both codes for erasing work and do nothing on an empty line. ESC is ignored while a path is
    // typed, though at the confirmation it ends the program. In the first row "x" is erased before
    // the slash, which leaves "h/".
    struct row {
        const char* what;
        std::vector<std::string> keys;
        std::string typed;
    } rows[] = {
        {"backspace takes back a character", {"h", "x", "\b", "/"}, "h/"},
        {"delete key code too", {"x", "\x7f", "y"}, "y"},
        {"backspace on an empty line", {"\b", "\b", "a"}, "a"},
        {"special keys and control keys are not typed", {std::string("\0K", 2), "a", "\x01", "\x1b", "b"}, "ab"},
        {"blanks are kept", {" ", "d", " "}, " d "},
    };
    for (const row& r : rows) {
        script_reset();
        screen_reset();
        for (const std::string& key : r.keys) script_key(key);
        script_key("\r");
        script_key("Y");
        setup_pass pass = keys_queued_pass(false);
        ASSERT_TRUE(ask_paths(pass)) << r.what;
        // A slash is added unless one was typed, so " d " is used as " d /" with both blanks kept.
        EXPECT_EQ(pass.host_directory, r.typed.back() == '/' ? r.typed : r.typed + "/") << r.what;
        std::string shown = "        ----> " + r.typed;
        // row_text gives a row without its trailing blanks, so the expected text loses them too;
        // the blank after "d" can be seen only in the stored path.
        shown.erase(shown.find_last_not_of(' ') + 1);
        EXPECT_EQ(row_text(7), shown) << r.what;
    }
}

TEST_F(console, long_path_runs_on_to_the_next_row_whole) {
    // 14 columns of prompt leave 66 on the row.
    const std::string long_path = "srv/bbs/doors/" + std::string(90, 'q') + "/";
    // Eight characters and 58 more fill the 66 columns left after the prompt.
    const std::string row_full = "srv/bbs/" + std::string(58, 'r');   // exactly 66
    std::filesystem::create_directories(long_path);
    // The directory that remains once the second row's editing is done; without it the path would
    // be refused.
    std::filesystem::create_directories(row_full.substr(0, 65));
    // The long path has 105 characters, 66 on row 7 and 39 on row 8. In the other row the "x" is
    // the 67th and lands on row 8; the first backspace removes it, the second goes back to row 7
    // and leaves 65, and the slash fills the last column again.
    struct row {
        const char* what;
        std::string keys;
        std::string typed, row7, row8;
    } rows[] = {
        {"two rows", long_path, long_path, long_path.substr(0, 66), long_path.substr(66)},
        {"backspace steps back over the row boundary", row_full + "x\b\b/",
         row_full.substr(0, 65) + "/", row_full.substr(0, 65) + "/", ""},
    };
    for (const row& r : rows) {
        script_reset();
        screen_reset();
        // Sent one by one, because a backspace inside a longer string would not be a key of its
        // own.
        for (char c : r.keys) script_key(std::string(1, c));
        script_key("\r");
        script_key("Y");
        setup_pass pass = keys_queued_pass(false);
        ASSERT_TRUE(ask_paths(pass)) << r.what;
        EXPECT_EQ(pass.host_directory, r.typed) << r.what;
        EXPECT_EQ(row_text(7), "        ----> " + r.row7) << r.what;
        EXPECT_EQ(row_text(8), r.row8) << r.what;
    }
}

// A list glued to the host directory's name lands beside it, outside the
// test's directory: removed again whatever the test found.
struct glued_list_guard {
    // Has no final slash, so adding a file name gives a name beside the directory and not in it.
    std::string bare_host;
    ~glued_list_guard() {
        // This overload reports errors through its argument; a destructor must not throw.
        std::error_code ignored;
        for (const char* name : {"IGM.DAT", "IGM.TMP"}) std::filesystem::remove(bare_host + name, ignored);
    }
};

TEST_F(console, a_directory_without_its_separator_gets_one) {
    std::filesystem::create_directories(host.file("quil"));
    const std::string bare_host = host.path.substr(0, host.path.size() - 1);
    // Declared before the loop so that it cleans up even when an ASSERT leaves the test.
    glued_list_guard glued{bare_host};
    struct row {
        const char* what;
        std::string host_typed, addon_typed;
        std::string host_used, addon_used;
    } rows[] = {
        {"both typed without", bare_host, host.file("quil"), host.path, host.file("quil/")},
        {"both typed with", host.path, host.file("quil/"), host.path, host.file("quil/")},
        {"a final backslash is taken as a slash", bare_host + "\\", host.file("quil\\"), host.path, host.file("quil/")},
    };
    for (const row& r : rows) {
        script_reset();
        screen_reset();
        // Without this the list of the previous row would already hold an entry, and the file
        // would prove nothing about this row.
        std::filesystem::remove(host.file("IGM.DAT"));
        // The confirmation shows the paths as they will be used ...
        sysop_types_line(r.host_typed);
        sysop_types_line(r.addon_typed);
        script_key("Y");
        setup_pass pass = keys_queued_pass(true);
        ASSERT_TRUE(ask_paths(pass)) << r.what;
        EXPECT_EQ(pass.host_directory, r.host_used) << r.what;
        EXPECT_EQ(pass.addon_directory, r.addon_used) << r.what;
        EXPECT_EQ(row_text(7), "        ----> " + r.host_typed) << r.what;
        // The blank after the path makes the match end there; a doubled slash would otherwise be
        // accepted.
        EXPECT_NE(row_holding("       Krazium: " + r.host_used + " "), 0) << r.what;
        EXPECT_NE(row_holding("     Quillane: " + r.addon_used + " "), 0) << r.what;

        // ... and the list gets them so.
        script_reset();
        screen_reset();
        script_key("A");
        sysop_types_line(r.host_typed);
        sysop_types_line(r.addon_typed);
        // Y confirms, Enter leaves the result screen and ESC ends the program at the menu.
        for (const char* key : {"Y", "\r", "\x1b"}) script_key(key);
        end_guard();
        EXPECT_EQ(setup_main({}), 0) << r.what;
        EXPECT_EQ(read_bytes(host.file("IGM.DAT")),
                  "`@The `0Quillane `@Area\r\n" + r.addon_used + "QUILLANE.EXE N*\r\n")
            << r.what;
        EXPECT_FALSE(std::filesystem::exists(bare_host + "IGM.DAT")) << r.what;
    }
}

TEST_F(console, long_paths_are_taken_whole_or_refused) {
    // The longest path name the system takes, less the file name joined to
    // the directory.
    const std::size_t longest_path = PATH_MAX - 1;
    // The limits leave room for the name that is joined on: 7 characters for IGM.DAT and 12 for
    // QUILLANE.EXE. PATH_MAX counts the closing zero, so with 4096 the longest path is 4095, the
    // host directory may have 4088 characters and the add-on directory 4083.
    const std::size_t host_most = longest_path - 7, addon_most = longest_path - 12;
    // A path of that length that names the current directory: "./" over
    // and over (".//" first for an odd length).
    auto path_of = [](std::size_t length) {
        // Each "./" adds two characters, so an odd length needs a start of three. Length 5 gives
        // ".//./", and any such path names the current directory, which exists.
        std::string path = length % 2 ? ".//" : "./";
        while (path.size() < length) path += "./";
        return path;
    };
    const std::string short_addon = "doors/quil/";
    struct row {
        const char* what;
        bool long_host;        // else the add-on directory is the long one
        std::size_t length;
        bool taken;
    } rows[] = {
        {"300 characters", false, 300, true},
        {"the longest add-on directory", false, addon_most, true},
        {"one more", false, addon_most + 1, false},
        {"more than the system's limit", false, longest_path + 1, false},
        {"a host directory one past its longest", true, host_most + 1, false},
    };
    for (const row& r : rows) {
        const std::string long_path = path_of(r.length);
        const std::string refusal = "        That path is too long: at most " +
                                    std::to_string(r.long_host ? host_most : addon_most) + " characters.";
        // Up to the confirmation, or the refusal.
        script_reset();
        screen_reset();
        sysop_types_line(r.long_host ? long_path : host.path);
        // A host directory that is too long is refused before the add-on question, so no second
        // line is queued for it.
        if (!r.long_host) sysop_types_line(long_path);
        setup_pass pass = keys_queued_pass(true);
        // Both kinds of row end here when their keys run out, the taken ones at the question and
        // the refused ones after the message. The screen then tells which of the two happened.
        EXPECT_THROW(ask_paths(pass), setup_quit) << r.what;
        EXPECT_EQ(row_holding(refusal) != 0, !r.taken) << r.what;
        EXPECT_EQ(row_holding("Are these paths correct?") != 0, r.taken) << r.what;

        // A whole run: a refused path is typed again, a taken one goes in
        // whole.
        script_reset();
        screen_reset();
        std::filesystem::remove(host.file("IGM.DAT"));
        script_key("A");
        sysop_types_line(r.long_host ? long_path : host.path);
        if (!r.long_host) sysop_types_line(long_path);
        // A refusal waits for Enter and then asks for both directories again, even if the add-on
        // directory was the one refused.
        if (!r.taken) {
            script_key("\r");   // after the refusal
            sysop_types_line(host.path);
            sysop_types_line(short_addon);
        }
        for (const char* key : {"Y", "\r", "\x1b"}) script_key(key);
        end_guard();
        EXPECT_EQ(setup_main({}), 0) << r.what;
        // The path must stand in the list at full length; one that was cut short would still name
        // a directory here but not match.
        EXPECT_EQ(read_bytes(host.file("IGM.DAT")),
                  "`@The `0Quillane `@Area\r\n" + (r.taken ? long_path : short_addon) + "QUILLANE.EXE N*\r\n")
            << r.what;
        EXPECT_LT(script_elapsed(), 3600.0) << r.what << ": ended by its keys";
    }
}

TEST_F(console, update_screens) {
    const std::string press = "       Press <enter> to continue:";
    struct row {
        const char* what;
        bool installing;
        // The "install again" row starts with the entry already listed, and "uninstall when not
        // listed" with a foreign line alone.
        std::string list_before;   // "-" for no IGM.DAT
        std::string message;
        int colour;
    } rows[] = {
        {"install", true, "-", "     -- Quillane IGM is now installed. --", 10},
        {"install again", true, entry, "     -- Quillane IGM is already installed! --", 13},
        {"uninstall", false, "A\r\n" + entry, "     -- Quillane IGM is now un-installed. --", 10},
        {"uninstall when not listed", false, "A\r\n", "     -- Quillane IGM was not found in IGM.DAT! --", 13},
    };
    for (const row& r : rows) {
        script_reset();
        screen_reset();
        std::filesystem::remove(host.file("IGM.DAT"));
        if (r.list_before != "-") write_bytes(host.file("IGM.DAT"), r.list_before);
        screen_locate(18, 40);   // where the question left the cursor
        // "x" must not count as Enter. The Enter comes five scripted seconds later, so a screen
        // that goes on at the first key would end too early for the last check.
        script_key("x");
        script_key("\r", 5);
        end_guard();
        // run_update takes the paths as given. /doors/quil/ is not looked up here, since ask_paths
        // is where directories are checked.
        run_update({r.installing, host.path, "/doors/quil/"});
        EXPECT_EQ(row_text(20), r.message) << r.what;
        EXPECT_EQ(colour_at(20, 6), r.colour) << r.what;
        EXPECT_EQ(row_text(19), "") << r.what;
        EXPECT_EQ(row_text(21), "") << r.what;
        EXPECT_EQ(row_text(22), press) << r.what;
        EXPECT_EQ(colour_at(22, 8), 12) << r.what;
        EXPECT_EQ(row_holding("ERROR"), 0) << r.what;
        EXPECT_GE(script_elapsed(), 5.0) << r.what << ": only Enter goes on";
    }
}

TEST_F(console, error_screens) {
    write_bytes(host.file("plain-file"), "x");
    // A host directory that cannot hold a list gives the same error whether it is a file or
    // missing, and no reason is shown. The failed IGM.TMP adds the system's own words on a second
    // row.
    struct row {
        const char* what;
        std::string host_directory;
        bool tmp_is_directory;
        std::string error;
        std::string reason;   // the row under the error
    } rows[] = {
        {"host directory is a file", host.path + "plain-file/", false,
         "IGM.DAT is not found in the Krazium directory you specified.", ""},
        {"missing host directory", host.path + "gone/", false,
         "IGM.DAT is not found in the Krazium directory you specified.", ""},
        {"IGM.TMP cannot be written", host.path, true,
         "IGM.TMP could not be written; IGM.DAT was left as it was.", "  Reason: Is a directory."},
    };
    for (const row& r : rows) {
        script_reset();
        screen_reset();
        // Written for each row, also those that use another directory, so that the last checks can
        // show it was not touched.
        write_bytes(host.file("IGM.DAT"), "A\r\n");
        // The directory is not removed again, so this row has to stay the last: one placed after
        // it would fail on IGM.TMP as well.
        if (r.tmp_is_directory) std::filesystem::create_directory(host.file("IGM.TMP"));
        screen_locate(18, 40);
        script_key("\r", 5);
        end_guard();
        run_update({true, r.host_directory, "/doors/quil/"});
        EXPECT_EQ(row_text(1), "  ERROR: " + r.error) << r.what;
        EXPECT_EQ(colour_at(1, 3), 15) << r.what;
        EXPECT_EQ(colour_at(1, 10), 7) << r.what;
        // The error is on row 1, then comes the reason if there is one, then a blank row, then the
        // prompt: row 3 without a reason and row 4 with it.
        const int press_row = r.reason.empty() ? 3 : 4;
        if (!r.reason.empty()) {
            EXPECT_EQ(row_text(2), r.reason) << r.what;
        }
        EXPECT_EQ(row_text(press_row - 1), "") << r.what;
        EXPECT_EQ(row_text(press_row), "Press <enter> to continue:") << r.what;
        EXPECT_EQ(colour_at(press_row, 1), 12) << r.what;
        EXPECT_EQ(row_holding("Quillane IGM"), 0) << r.what;
        EXPECT_EQ(read_bytes(host.file("IGM.DAT")), "A\r\n") << r.what;
        EXPECT_GE(script_elapsed(), 5.0) << r.what;
    }
}

TEST_F(console, later_failures_show_their_error_and_keep_the_list) {
    struct row {
        const char* what;
        // Puts a throwing function into list_files. A lambda without captures converts to this
        // plain pointer.
        void (*break_step)();
        std::string error;
    } rows[] = {
        {"rename fails",
         [] {
             list_files.rename_over = [](const file_held& from, const file_held&) {
                 throw run_time_error{"cannot rename " + from.shown};
             };
         },
         "IGM.TMP could not replace IGM.DAT; IGM.DAT was left as it was."},
        {"owner cannot be given",
         [] {
             list_files.give_attributes = [](const file_held& file, const file_held&) {
                 throw run_time_error{"cannot give its owner and group to " + file.shown};
             };
         },
         "IGM.DAT's owner and mode cannot be kept; IGM.DAT was left as it was."},
    };
    for (const row& r : rows) {
        script_reset();
        screen_reset();
        list_files_reset();
        write_bytes(host.file("IGM.DAT"), "A\r\n");
        // Must follow list_files_reset, which would undo it; the reset in turn keeps the previous
        // row's broken step out of this one.
        r.break_step();
        script_key("\r");
        end_guard();
        // The list has no entry to remove, yet the late steps still run and fail, so an uninstall
        // with nothing to do can also end in an error.
        run_update({false, host.path, ""});
        EXPECT_EQ(row_text(1), "  ERROR: " + r.error) << r.what;
        EXPECT_EQ(read_bytes(host.file("IGM.DAT")), "A\r\n") << r.what;
        EXPECT_FALSE(host.has("IGM.TMP")) << r.what;
    }
}

// Whole runs of the program: menu, passes, back to the menu, the end.
TEST_F(console, whole_runs) {
    // A small language for the keys: "@H" types the host directory and Enter, "@L" the directory
    // without a usable list, a longer string ending in "\r" is typed as a line, and anything else
    // is one key. The two-byte arrow key does not end in "\r" and so stays a key. In the row that
    // leaves by ESC at the confirmation, the "A" behind it must not be read.
    struct row {
        const char* what;
        std::string list_before;    // "-" for none
        std::vector<std::string> keys;
        std::string list_after;     // "-" for none
    } rows[] = {
        {"install into a directory without a list", "-",
         {"A", "@H", "doors/quil/\r", "Y", "\r", "\x1b"}, typed_entry},
        {"install twice, by Enter on item 1", "-",
         {"\r", "@H", "doors/quil/\r", "Y", "\r", "A", "@H", "doors/quil/\r", "Y", "\r", "C"}, typed_entry},
        {"install then uninstall, item 2 by the down arrow", "Dungeon\r\n",
         {"A", "@H", "doors/quil/\r", "Y", "\r", std::string("\0P", 2), "\r", "@H", "Y", "\r", "\x1b"},
         "Dungeon\r\n"},
        {"ESC at the confirmation ends without touching the list", "-",
         {"B", "@H", "\x1b", "A"}, "-"},
        {"No at the confirmation, then ESC", "A\r\n" + entry,
         {"B", "@H", "N", "@H", "\x1b"}, "A\r\n" + entry},
        {"exit at once", "-", {"3", "2", "1", "C"}, "-"},
        {"a directory that does not exist is asked again", "-",
         {"A", "/no/such/dir/\r", "\r", "@H", "doors/quil/\r", "Y", "\r", "\x1b"}, typed_entry},
        {"a failed pass goes back to the menu", "-",
         {"A", "@L", "doors/quil/\r", "Y", "\r", "A", "@H", "doors/quil/\r", "Y", "\r", "\x1b"}, typed_entry},
    };
    // A host directory whose IGM.DAT is a directory: the update fails.
    std::filesystem::create_directories("listless/IGM.DAT");
    // The rows share the host directory, so the list is removed and rewritten for each. The
    // "listless" directory stays as it is: it exists and passes ask_paths, and the update is what
    // fails.
    for (const row& r : rows) {
        script_reset();
        screen_reset();
        std::filesystem::remove(host.file("IGM.DAT"));
        if (r.list_before != "-") write_bytes(host.file("IGM.DAT"), r.list_before);
        for (const std::string& key : r.keys) {
            if (key == "@H") sysop_types_line(host.path);
            else if (key == "@L") sysop_types_line("listless/");
            else if (key.size() > 1 && key.back() == '\r') sysop_types_line(key.substr(0, key.size() - 1));
            else script_key(key);
        }
        end_guard();
        EXPECT_EQ(setup_main({}), 0) << r.what;
        if (r.list_after == "-") {
            // Checks for the file itself, because an empty list and no list are different results
            // here.
            EXPECT_FALSE(host.has("IGM.DAT")) << r.what;
        } else {
            EXPECT_EQ(read_bytes(host.file("IGM.DAT")), r.list_after) << r.what;
        }
        EXPECT_FALSE(host.has("IGM.TMP")) << r.what;
        for (int row = 1; row <= 24; ++row) EXPECT_EQ(row_text(row), "") << r.what << ": screen cleared at the end";
        EXPECT_LT(script_elapsed(), 3600.0) << r.what << ": ended by its keys";
    }
}

// Wrong host and add-on directories, typed at the menu and given on the
// command line: the text must name an existing directory (a final "\\" is
// a "/"), else it is refused and nothing is written; an add-on directory
// without its program only draws a warning.
TEST_F(console, wrong_directories_are_refused) {
    write_bytes("plain-file", "x");
    std::filesystem::create_directories("bare");                 // no QUILLANE.EXE
    std::filesystem::create_directories("not-run/QUILLANE.EXE");  // a directory of that name
    std::filesystem::create_directories("plain-program");
    write_bytes("plain-program/QUILLANE.EXE", "x");               // not executable
    const std::string refused = "That directory does not exist.";
    // Expects the directory with its final slash, since the message shows the path as it is used.
    auto warning = [](const std::string& dir) {
        return "     Warning: " + dir + "QUILLANE.EXE is not an executable file.";
    };
    // Each row is used twice, first as arguments and then as typed lines, so both ways in have to
    // agree on what is refused. "nosuch\" appears as "nosuch/" in the output because the backslash
    // is replaced before the check. A program that is missing, not executable or a directory gives
    // a warning and still status 0.
    struct row {
        const char* what;
        std::string host_typed, addon_typed;
        int status;              // of the command line
        std::string output;      // of the command line
        std::string menu_line;   // a row the menu shows, "" for none beyond the confirmation
        bool menu_confirms;      // the menu goes on to the question
    } rows[] = {
        {"missing host directory", "nosuch", "doors/quil/", 1, "  Krazium: nosuch\n  ERROR: " + refused + "\n",
         "        " + refused, false},
        {"missing host directory with its /", "nosuch/", "doors/quil/", 1,
         "  Krazium: nosuch/\n  ERROR: " + refused + "\n", "        " + refused, false},
        {"a file as the host directory", "plain-file", "doors/quil/", 1,
         "  Krazium: plain-file\n  ERROR: " + refused + "\n", "        " + refused, false},
        {"a file with a / as the host directory", "plain-file/", "doors/quil/", 1,
         "  Krazium: plain-file/\n  ERROR: " + refused + "\n", "        " + refused, false},
        {"a missing directory ended by a backslash", "nosuch\\", "doors/quil/", 1,
         "  Krazium: nosuch/\n  ERROR: " + refused + "\n", "        " + refused, false},
        {"a host directory ended by a backslash", "hostdir\\", "doors/quil/", 0,
         "     -- Quillane IGM is now installed. --\n", "       Krazium: hostdir/", true},
        {"missing add-on directory", "hostdir", "/no/quil/", 1, "  Quillane: /no/quil/\n  ERROR: " + refused + "\n",
         "        " + refused, false},
        {"a file as the add-on directory", "hostdir", "plain-file", 1,
         "  Quillane: plain-file\n  ERROR: " + refused + "\n", "        " + refused, false},
        {"an add-on directory ended by a backslash", "hostdir", "doors/quil\\", 0,
         "     -- Quillane IGM is now installed. --\n", "     Quillane: doors/quil/", true},
        {"an add-on directory without its program", "hostdir", "bare", 0,
         warning("bare/") + "\n     -- Quillane IGM is now installed. --\n", warning("bare/"), true},
        {"a program that may not be run", "hostdir", "plain-program/", 0,
         warning("plain-program/") + "\n     -- Quillane IGM is now installed. --\n", warning("plain-program/"), true},
        {"a directory named as the program", "hostdir", "not-run", 0,
         warning("not-run/") + "\n     -- Quillane IGM is now installed. --\n", warning("not-run/"), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The command line.
        std::filesystem::remove("hostdir/IGM.DAT");
        script_reset();
        EXPECT_EQ(setup_main({"--install", r.host_typed, r.addon_typed}), r.status);
        EXPECT_EQ(script_plain_output(), r.output);
        // A list is there exactly when the status is 0, so a refusal must come before anything is
        // written.
        EXPECT_EQ(std::filesystem::exists("hostdir/IGM.DAT"), r.status == 0);
        EXPECT_FALSE(std::filesystem::exists("IGM.DAT"));
        // The name that would result if a missing directory and the file name were simply joined.
        EXPECT_FALSE(std::filesystem::exists("nosuchIGM.DAT"));

        // The menu: the refusal, or the question.
        script_reset();
        screen_reset();
        sysop_types_line(r.host_typed);
        // A refused host directory waits for Enter before it is asked again.
        if (r.output.rfind("  Krazium: ", 0) != 0) sysop_types_line(r.addon_typed);
        setup_pass pass = keys_queued_pass(true);
        // No answer is queued for the question, so the accepted rows end at the guard too and the
        // throw says nothing about refusal; the two checks below do.
        EXPECT_THROW(ask_paths(pass), setup_quit);
        EXPECT_NE(row_holding(r.menu_line), 0) << screen_dump();
        EXPECT_EQ(row_holding("Are these paths correct?") != 0, r.menu_confirms);
    }
    // An empty line at the menu names no directory either; on the command
    // line it is a usage error (see command_line_mode).
    script_reset();
    screen_reset();
    sysop_types_line("");
    setup_pass pass = keys_queued_pass(false);
    // The refusal is the same as for a missing directory, though no name was typed.
    EXPECT_THROW(ask_paths(pass), setup_quit);
    EXPECT_NE(row_holding("        " + refused), 0);
    EXPECT_FALSE(std::filesystem::exists("IGM.DAT"));
}

TEST_F(console, the_menu_needs_a_terminal) {
    script_set_console_refusal("standard input is not a terminal");
    script_clear_error_output();
    // Queued so that a menu opened by mistake would have a key to act on.
    script_key("A");
    end_guard();
    // The same status as a wrong command line, apart from 1 for a pass that failed.
    EXPECT_EQ(setup_main({}), 2);
    // Cleared by hand, since TearDown does not do it.
    script_set_console_refusal("");
    EXPECT_EQ(script_error_output(),
              "quillane-setup: the menu needs a terminal that can place the cursor, and standard input is not a "
              "terminal.\n"
              "Run it in one, or without the menu: quillane-setup --install HOSTDIR ADDONDIR, --uninstall HOSTDIR\n");
    EXPECT_EQ(script_plain_output(), "");
    EXPECT_EQ(row_holding("THE QUILLANE"), 0) << "the menu was drawn";
    EXPECT_LT(script_elapsed(), 1.0);
}

// Every host installed into is recorded, one directory a line, and
// forgotten by --uninstall; --uninstall-all takes the add-on out of each
// recorded host, naming it first.
TEST_F(console, installed_hosts_are_recorded_and_uninstall_all_takes_them_out) {
    const std::string record = host.file("state/hosts");
    // Another add-on's entry, which has to come through the install and the removal byte for byte.
    const std::string other = "Dungeon\r\n/doors/dun/DUN N*\r\n";
    write_bytes("first/IGM.DAT", other);
    for (const char* dir : {"hostdir/", "first/", "second/"}) {
        script_reset();
        ASSERT_EQ(setup_main({"--install", dir, "doors/quil/"}), 0) << script_plain_output();
    }
    script_reset();
    // Installing again neither repeats the line nor moves it to the end, so the record keeps the
    // order of the first installs.
    ASSERT_EQ(setup_main({"--install", "first/", "doors/quil/"}), 0);   // already there: one line
    EXPECT_EQ(read_bytes(record), "hostdir/\nfirst/\nsecond/\n");
    script_reset();
    ASSERT_EQ(setup_main({"--uninstall", "second/"}), 0);
    EXPECT_EQ(read_bytes(record), "hostdir/\nfirst/\n");
    // The menu records too.
    script_reset();
    screen_reset();
    script_key("A");
    // Typed without a slash and recorded as "a1/": the record holds the path as used, so one
    // directory has one spelling.
    sysop_types_line("a1");
    sysop_types_line("doors/quil/");
    for (const char* key : {"Y", "\r", "\x1b"}) script_key(key);
    end_guard();
    ASSERT_EQ(setup_main({}), 0);
    EXPECT_EQ(read_bytes(record), "hostdir/\nfirst/\na1/\n");
    // Rewritten beside itself and renamed: nothing else in the directory.
    std::vector<std::string> in_state;
    for (const auto& e : std::filesystem::directory_iterator(host.file("state")))
        in_state.push_back(e.path().filename().string());
    // A temporary file left behind by the rewriting would appear here.
    EXPECT_EQ(in_state, std::vector<std::string>{"hosts"});

    script_reset();
    EXPECT_EQ(setup_main({"--uninstall-all"}), 0);
    EXPECT_EQ(script_plain_output(),
              "  Krazium: hostdir/\n     -- Quillane IGM is now un-installed. --\n"
              "  Krazium: first/\n     -- Quillane IGM is now un-installed. --\n"
              "  Krazium: a1/\n     -- Quillane IGM is now un-installed. --\n");
    // This directory had no list before the install. Taking out the last entry leaves an empty
    // file and does not delete it.
    EXPECT_EQ(read_bytes("hostdir/IGM.DAT"), "");
    EXPECT_EQ(read_bytes("first/IGM.DAT"), other);
    EXPECT_EQ(read_bytes("a1/IGM.DAT"), "");
    // The record also stays as an empty file, and the next run treats it as having no hosts.
    EXPECT_EQ(read_bytes(record), "");

    script_reset();
    EXPECT_EQ(setup_main({"--uninstall-all"}), 0);
    EXPECT_EQ(script_plain_output(), "     No host directory is recorded in " + record + ".\n");

    // A recorded host that is gone: named, status 1, the others still done
    // and the gone one kept for the sysop to see to.
    script_reset();
    ASSERT_EQ(setup_main({"--install", "hostdir/", "doors/quil/"}), 0);
    // The missing host is put first, so the run has to go on after an error to reach the second.
    write_bytes(record, "gone/\nhostdir/\n");
    script_reset();
    EXPECT_EQ(setup_main({"--uninstall-all"}), 1);
    EXPECT_EQ(script_plain_output(),
              "  Krazium: gone/\n  ERROR: That directory does not exist.\n"
              "  Krazium: hostdir/\n     -- Quillane IGM is now un-installed. --\n");
    // Only a host that was dealt with is dropped from the record; the failed one stays, so a later
    // run tries it again.
    EXPECT_EQ(read_bytes(record), "gone/\n");
    EXPECT_EQ(read_bytes("hostdir/IGM.DAT"), "");
}

// A record that cannot be written does not undo the update: one line says so.
TEST_F(console, a_record_that_cannot_be_written_is_noted) {
    write_bytes(host.file("state-file"), "x");
    // The path of the record then leads through a plain file, which fails with "Not a directory"
    // for root as well.
    script_set_lasting_setting("QUILLANE_STATE_DIR", host.file("state-file"));   // a file: no directory to write in
    script_reset();
    // The list is written before the record, and the status speaks for the list, so the note does
    // not change the 0.
    EXPECT_EQ(setup_main({"--install", "hostdir/", "doors/quil/"}), 0);
    EXPECT_EQ(script_plain_output(), "     -- Quillane IGM is now installed. --\n"
                                     "     Note: " + host.file("state-file/hosts") +
                                         " could not be updated: Not a directory.\n");
    EXPECT_EQ(read_bytes("hostdir/IGM.DAT"), typed_entry);
}

TEST_F(console, help_and_version) {
    EXPECT_EQ(setup_main({"--help"}), 0);
    // Copied before script_reset, which starts the output afresh for the version check.
    const std::string usage = script_plain_output();
    // rfind with position 0 can match at the start alone, so this tests a prefix.
    EXPECT_EQ(usage.rfind("usage: quillane-setup ", 0), 0u) << usage;
    for (const char* option : {"--install HOSTDIR ADDONDIR", "--uninstall HOSTDIR", "--uninstall-all", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    script_reset();
    EXPECT_EQ(setup_main({"--version"}), 0);
    EXPECT_EQ(script_plain_output().rfind("quillane-setup ", 0), 0u);
    EXPECT_FALSE(host.has("IGM.DAT"));
}

TEST_F(console, command_line_mode) {
    const std::string bare_host = host.path.substr(0, host.path.size() - 1);
    glued_list_guard glued{bare_host};
    const std::string installed = "     -- Quillane IGM is now installed. --\n";
    const std::string already = "     -- Quillane IGM is already installed! --\n";
    const std::string removed = "     -- Quillane IGM is now un-installed. --\n";
    const std::string not_listed = "     -- Quillane IGM was not found in IGM.DAT! --\n";
    // The rows run in order on one list, and each starts from what the one before left. The second
    // install names the same directory without its slash and finds the entry; the second uninstall
    // finds none and still returns 0. The next row gives the host directory as the add-on
    // directory too, which has no program in it and so draws the warning.
    struct row {
        std::vector<std::string> args;
        int status;
        std::string output;
        std::string list_after;
    } rows[] = {
        {{"--install", host.path, "doors/quil/"}, 0, installed, typed_entry},
        {{"--install", host.path, "doors/quil"}, 0, already, typed_entry},
        {{"--uninstall", host.path}, 0, removed, ""},
        {{"--uninstall", host.path}, 0, not_listed, ""},
        // Directories without their separator get one.
        {{"--install", bare_host, bare_host}, 0,
         "     Warning: " + host.path + "QUILLANE.EXE is not an executable file.\n" +
             installed,
         "`@The `0Quillane `@Area\r\n" + host.path + "QUILLANE.EXE N*\r\n"},
        {{"--uninstall", bare_host}, 0, removed, ""},
    };
    // The list is not removed between rows; doing so would turn "already installed" into a new
    // install.
    for (const row& r : rows) {
        script_reset();
        EXPECT_EQ(setup_main(r.args), r.status) << r.args[0];
        EXPECT_EQ(script_plain_output(), r.output) << r.args[0];
        EXPECT_EQ(read_bytes(host.file("IGM.DAT")), r.list_after) << r.args[0];
        EXPECT_FALSE(std::filesystem::exists(bare_host + "IGM.DAT")) << r.args[1];
    }
    // Too few or too many arguments, unknown options and empty directory names all give the usage
    // text and status 2. An empty name is caught here, while at the menu it is refused as a
    // directory that does not exist.
    for (std::vector<std::string> wrong : std::vector<std::vector<std::string>>{
             {"--install", host.path}, {"--uninstall"}, {"--remove", host.path}, {"-x"},
             {"--install", "", "doors/quil/"}, {"--install", host.path, ""}, {"--uninstall", ""},
             {"--help", "x"}, {"--uninstall-all", host.path}}) {
        script_reset();
        EXPECT_EQ(setup_main(wrong), 2);
        EXPECT_EQ(script_plain_output().rfind("usage: quillane-setup", 0), 0u);
        // The last row of the table left the list empty, so any byte here would have been written
        // by a refused command.
        EXPECT_EQ(read_bytes(host.file("IGM.DAT")), "");
    }
}

}  // namespace
