// setup: registers The Quillane in the host game's list of add-on areas
// (IGM.DAT in the host directory) or removes it, on the local console.
//
// IGM.DAT is a text file of lines; the add-on's entry is two lines appended
// at its end:
//   1. "`@The `0Quillane `@Area"            display name, colour-coded
//   2. <add-on directory>"QUILLANE.EXE N*"   the command that starts it
// A line belongs to the add-on when its upper-cased text holds both "QUIL"
// and "LANE". The new list is written whole to IGM.TMP, which is then renamed
// over IGM.DAT, so the host always finds either the old list or the new one.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// ---------------------------------------------------------------------------
// The list update (igm_list.cpp): no screen, no keyboard.

enum class list_outcome {
    updated,        // IGM.TMP written and renamed over IGM.DAT
    list_missing,   // IGM.DAT could not be opened (or created) in the host directory
    link_refused,   // IGM.DAT is a link not to be followed (another user's, a loop)
    not_regular,    // IGM.DAT is a FIFO, a device or a socket: not opened for more than a look
    tmp_failed,     // IGM.TMP could not be written; IGM.DAT left as it was
    owner_failed,   // IGM.TMP could not be given IGM.DAT's owner, group and mode
    rename_failed,  // IGM.TMP could not replace IGM.DAT; IGM.DAT left as it was
};

struct list_result {
    list_outcome outcome = list_outcome::list_missing;
    bool entry_found = false;   // a line of the add-on was seen in the old list
    std::string reason;         // on a failure the system gave a reason for, that reason
};

// The steps after the old list was read that write beside it, all through
// the descriptors the list was opened with. They are the platform's; tests
// put failing ones in place.
struct list_file_steps {
    file_held (*write_whole)(const file_held& list, const std::string& name, const std::string& bytes);
    void (*give_attributes)(const file_held& file, const file_held& model);
    void (*rename_over)(const file_held& from, const file_held& to);
};
extern list_file_steps list_files;
void list_files_reset();

bool belongs_to_addon(const std::string& line);
std::string addon_entry(const std::string& addon_directory);   // both lines, CR LF ended
// The lines of a text with their own line ends ("\r\n", "\n" or none for a
// last line without one); joined again they give back the text.
std::vector<std::string> split_keeping_ends(const std::string& text);
// The new list from the old one: installing appends the entry unless a line
// of the add-on is there; uninstalling drops every line of the add-on.
std::string rewrite_list(const std::string& old_list, bool installing,
                         const std::string& addon_directory, bool& entry_found);
// IGM.DAT keeps its owner, group and mode; when it is a symbolic link the
// link stays, IGM.TMP is written beside its target and replaces that.
list_result update_igm_list(bool installing, const std::string& host_directory,
                            const std::string& addon_directory);
// A directory as it is used: a final "\" typed by habit is a "/", and one
// that exists and does not end in "/" gets its separator, so the file name
// is not glued to its last component; any other text is used as typed.
std::string directory_as_used(const std::string& typed);
// Whether a typed directory (as directory_as_used gives it) names an existing
// directory; `reason` as file_is_directory gives it.
bool names_a_directory(const std::string& directory, std::string& reason);
// "" when the add-on directory holds QUILLANE.EXE as an executable file,
// else the one line of warning (setup installs all the same: the program
// may be copied there afterwards).
std::string addon_program_warning(const std::string& addon_directory);
// The longest directory texts whose file names the system still takes:
// IGM.DAT and IGM.TMP in the host directory, QUILLANE.EXE in the add-on's.
std::size_t longest_host_directory();
std::size_t longest_addon_directory();

// What the update tells the sysop, in order: colour and text of each line
// (already installed / not listed, then installed / un-installed when the
// list was replaced).
struct setup_line {
    int colour;
    std::string text;
};
std::vector<setup_line> pass_messages(bool installing, const list_result& result);
// The text after "  ERROR: " for a failed update; "" when it was done.
std::string error_message(const list_result& result);
bool outcome_is_error(const list_result& result);
// The line under an error that names the system's reason, or "" when the
// system gave none.
std::string reason_line(const std::string& reason);
// What setup says of a typed directory that names none.
extern const char* const no_such_directory;

// ---------------------------------------------------------------------------
// The record of the hosts installed into (host_record.cpp): "hosts" in the
// state directory (QUILLANE_STATE_DIR, else /var/lib/quillane/), one host
// directory a line.
std::string host_record_path();
std::string host_record_directory();
std::vector<std::string> recorded_hosts();
// Adds (`listed`) or removes the host directory; "" when done or nothing
// was to change, else the one line of note that it could not be.
std::string record_host(const std::string& host_directory, bool listed);

// ---------------------------------------------------------------------------
// The confinement (confine.cpp): for --install and --uninstall, the host
// directory to read and write (and the place a linked IGM.DAT really is),
// the add-on directory to read, the record of hosts' directory
// (QUILLANE_STATE_DIR, else /var/lib/quillane/) when it exists; for any
// other arguments nothing (the menu asks its directories later).
std::vector<confine_path> setup_confinement(const std::vector<std::string>& args);

// ---------------------------------------------------------------------------
// The console program (setup.cpp).

// Thrown when the program ends from inside a wait: ESC at the confirmation,
// or the end of the process was asked for (SIGTERM, SIGINT).
struct setup_quit {};

struct setup_pass {
    bool installing = true;         // false: the add-on is taken out
    std::string host_directory;
    std::string addon_directory;    // asked only for installation
};

void draw_main_menu();
// The menu selector: the chosen item number, or 0 for ESC.
int select_menu_item(int item_count, int top_row);
// Path entry and confirmation; true on "Y". ESC throws setup_quit.
bool ask_paths(setup_pass& pass);
// The update with its messages, then "Press <enter>"; back to the menu after.
void run_update(const setup_pass& pass);
// Menu, passes, until exit; sets up and gives back the console.
void run_setup_menu();
// The two lines that say the menu cannot run here (`why` as
// console_menu_refusal gives it) and what to run instead.
std::string menu_needs_terminal(const std::string& why);
// No arguments: the menu. "--install HOSTDIR ADDONDIR", "--uninstall
// HOSTDIR" or "--uninstall-all" (every recorded host): the update without
// the menu, messages as plain lines.
int setup_main(const std::vector<std::string>& args);
