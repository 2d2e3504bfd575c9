// What quillane-setup confines itself to once its arguments are known.
#include <string>
#include <vector>

#include "setup/setup.h"

std::vector<confine_path> setup_confinement(const std::vector<std::string>& args) {
    const bool installing = args.size() == 3 && args[0] == "--install";
    const bool removing = args.size() == 2 && args[0] == "--uninstall";
    // The menu asks for its directories, pass after pass: nothing known yet.
    if (!installing && !removing) return {};
    const unsigned read_write = confine_read | confine_write;
    const std::string host = directory_as_used(args[1]);
    std::vector<confine_path> allowed = {
        {host.empty() ? "." : host, read_write, confine_kind::tree},
        // A linked IGM.DAT is rewritten beside its target.
        {host + "IGM.DAT", read_write, confine_kind::rewritten_file},
    };
    if (installing) allowed.push_back({directory_as_used(args[2]), confine_read, confine_kind::tree});
    // The record of hosts is written once confined, when no directory can
    // be made for it any more: an install makes it first.
    const std::string state_dir = host_record_directory();
    if (installing) {
        try {
            file_make_directory(state_dir);
        } catch (const run_time_error&) {
            // Not ours to make (not root): the record's note says so later.
        }
    }
    if (file_is_directory(state_dir)) allowed.push_back({state_dir, read_write, confine_kind::tree});
    return allowed;
}
