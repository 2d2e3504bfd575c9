// The update of the host's add-on list, IGM.DAT.
#include "setup/setup.h"

#include "platform/platform.h"
#include "platform/text.h"

list_file_steps list_files = {file_write_beside, file_held_give_attributes, file_held_rename_over};

void list_files_reset() { list_files = {file_write_beside, file_held_give_attributes, file_held_rename_over}; }

namespace {

const char* const entry_name_line = "`@The `0Quillane `@Area";
const char* const entry_program = "QUILLANE.EXE";
const char* const entry_command = "QUILLANE.EXE N*";

std::string without_line_end(const std::string& line) {
    std::size_t end = line.size();
    if (end > 0 && line[end - 1] == '\n') --end;
    if (end > 0 && line[end - 1] == '\r') --end;
    return line.substr(0, end);
}

// Removes IGM.TMP after a failed step; the list itself is untouched either way.
void discard_tmp(const file_held& tmp) {
    try {
        file_held_remove(tmp);
    } catch (const run_time_error&) {
    }
}

// Closes a held file on every way out of the update.
struct held_guard {
    file_held& held;
    ~held_guard() { file_held_release(held); }
};

}  // namespace

std::string directory_as_used(const std::string& typed) {
    std::string text = typed;
    if (!text.empty() && text.back() == '\\') text.back() = '/';
    if (text.empty() || text.back() == '/' || !file_is_directory(text)) return text;
    return text + "/";
}

bool names_a_directory(const std::string& directory, std::string& reason) {
    return file_is_directory(directory, reason);
}

std::string addon_program_warning(const std::string& addon_directory) {
    if (file_is_executable(addon_directory + entry_program)) return "";
    return "     Warning: " + addon_directory + entry_program +
           " is not an executable file.";
}

std::size_t longest_host_directory() { return file_path_limit() - std::string("IGM.DAT").size(); }
std::size_t longest_addon_directory() { return file_path_limit() - std::string("QUILLANE.EXE").size(); }

bool belongs_to_addon(const std::string& line) {
    const std::string upper = ascii_upper(line);
    return upper.find("QUIL") != std::string::npos && upper.find("LANE") != std::string::npos;
}

std::string addon_entry(const std::string& addon_directory) {
    return std::string(entry_name_line) + "\r\n" + addon_directory + entry_command + "\r\n";
}

std::vector<std::string> split_keeping_ends(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string rewrite_list(const std::string& old_list, bool installing,
                         const std::string& addon_directory, bool& entry_found) {
    entry_found = false;
    std::string out;
    out.reserve(old_list.size() + 64);
    for (const std::string& line : split_keeping_ends(old_list)) {
        if (belongs_to_addon(without_line_end(line))) {
            entry_found = true;
            if (!installing) continue;
        }
        out += line;
    }
    if (installing && !entry_found) {
        // A last line without a line end gets one, or the entry would run on
        // from it.
        if (!out.empty() && out.back() != '\n') out += "\r\n";
        out += addon_entry(addon_directory);
    }
    return out;
}

list_result update_igm_list(bool installing, const std::string& host_directory,
                            const std::string& addon_directory) {
    list_result result;

    // The list is opened once; its contents, owner and mode all come from
    // that one descriptor. A list that is a symbolic link is read and
    // replaced where it points, so the link stays; IGM.TMP goes into that
    // same directory. Both names go by the spelling already on disk
    // (igm.dat, Igm.Tmp ...). A directory without a list gets an empty one.
    // The list ends at a Ctrl-Z, as the host reads it.
    file_held list;
    held_guard list_guard{list};
    switch (file_hold(host_directory + "IGM.DAT", list)) {
    case hold_outcome::held: break;
    case hold_outcome::link_refused: result.outcome = list_outcome::link_refused; return result;
    case hold_outcome::not_regular: result.outcome = list_outcome::not_regular; return result;
    case hold_outcome::failed:
        result.outcome = list_outcome::list_missing;
        result.reason = list.why;
        return result;
    }
    std::string old_list;
    try {
        old_list = file_held_text(list);
    } catch (const run_time_error& e) {
        result.outcome = list_outcome::list_missing;
        result.reason = e.reason;
        return result;
    }

    const std::string new_list = rewrite_list(old_list, installing, addon_directory, result.entry_found);

    file_held tmp;
    held_guard tmp_guard{tmp};
    try {
        tmp = list_files.write_whole(list, "IGM.TMP", new_list);
    } catch (const run_time_error& e) {
        result.outcome = list_outcome::tmp_failed;
        result.reason = e.reason;
        return result;
    }
    // The host reads its list as its own user: the new list takes the old
    // one's owner, group and mode before it takes its place, or does not
    // take it.
    try {
        list_files.give_attributes(tmp, list);
    } catch (const run_time_error& e) {
        discard_tmp(tmp);
        result.outcome = list_outcome::owner_failed;
        result.reason = e.reason;
        return result;
    }
    // One rename replaces the list: there is no moment without IGM.DAT.
    try {
        list_files.rename_over(tmp, list);
    } catch (const run_time_error& e) {
        discard_tmp(tmp);
        result.outcome = list_outcome::rename_failed;
        result.reason = e.reason;
        return result;
    }
    result.outcome = list_outcome::updated;
    return result;
}

namespace {

const char* const already_installed = "     -- Quillane IGM is already installed! --";
const char* const not_listed = "     -- Quillane IGM was not found in IGM.DAT! --";
const char* const now_installed = "     -- Quillane IGM is now installed. --";
const char* const now_uninstalled = "     -- Quillane IGM is now un-installed. --";

struct error_text {
    list_outcome outcome;
    const char* text;
};
const error_text error_texts[] = {
    {list_outcome::list_missing, "IGM.DAT is not found in the Krazium directory you specified."},
    {list_outcome::link_refused, "IGM.DAT is a link setup may not follow; IGM.DAT was left as it was."},
    {list_outcome::not_regular, "IGM.DAT is not a regular file; IGM.DAT was left as it was."},
    {list_outcome::tmp_failed, "IGM.TMP could not be written; IGM.DAT was left as it was."},
    {list_outcome::owner_failed, "IGM.DAT's owner and mode cannot be kept; IGM.DAT was left as it was."},
    {list_outcome::rename_failed, "IGM.TMP could not replace IGM.DAT; IGM.DAT was left as it was."},
};

}  // namespace

std::vector<setup_line> pass_messages(bool installing, const list_result& result) {
    std::vector<setup_line> lines;
    if (result.outcome == list_outcome::list_missing || result.outcome == list_outcome::link_refused ||
        result.outcome == list_outcome::not_regular)
        return lines;
    if (installing && result.entry_found) lines.push_back({13, already_installed});
    if (!installing && !result.entry_found) lines.push_back({13, not_listed});
    if (result.outcome != list_outcome::updated) return lines;
    if (installing && !result.entry_found) lines.push_back({10, now_installed});
    if (!installing && result.entry_found) lines.push_back({10, now_uninstalled});
    return lines;
}

std::string error_message(const list_result& result) {
    for (const error_text& e : error_texts)
        if (e.outcome == result.outcome) return e.text;
    return "";
}

bool outcome_is_error(const list_result& result) { return result.outcome != list_outcome::updated; }

std::string reason_line(const std::string& reason) {
    return reason.empty() ? "" : "  Reason: " + reason + ".";
}

const char* const no_such_directory = "That directory does not exist.";
