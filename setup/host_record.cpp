// The record of the host directories the add-on was installed into: one
// directory a line in "hosts" under the state directory, so that the
// package's removal can name them and --uninstall-all can take the add-on
// out of each. The file is rewritten whole, beside itself and renamed.
#include <algorithm>

#include "platform/platform.h"
#include "setup/setup.h"

namespace {

const char* const record_name = "hosts";

}  // namespace

std::string host_record_directory() {
    std::string dir = platform_setting("QUILLANE_STATE_DIR");   // never "": the row has a fallback
    if (dir.back() != '/') dir += '/';
    return dir;
}

namespace {

// A line end in a directory's text would split it into two records.
bool recordable(const std::string& dir) {
    return !dir.empty() && dir.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

std::string host_record_path() { return host_record_directory() + record_name; }

std::vector<std::string> recorded_hosts() {
    std::vector<std::string> hosts;
    if (!file_exists(host_record_path())) return hosts;
    try {
        for (const std::string& line : text_split_lines(file_read_text(host_record_path())))
            if (!line.empty()) hosts.push_back(line);
    } catch (const run_time_error&) {
    }
    return hosts;
}

std::string record_host(const std::string& host_directory, bool listed) {
    if (!recordable(host_directory)) return "";
    std::vector<std::string> hosts = recorded_hosts();
    const bool there = std::find(hosts.begin(), hosts.end(), host_directory) != hosts.end();
    if (there == listed) return "";
    if (listed) hosts.push_back(host_directory);
    else hosts.erase(std::remove(hosts.begin(), hosts.end(), host_directory), hosts.end());
    std::string text;
    for (const std::string& host : hosts) text += host + "\n";
    try {
        file_make_directory(host_record_directory());
        file_replace(host_record_path(), text);
    } catch (const run_time_error& e) {
        return "     Note: " + host_record_path() + " could not be updated" +
               (e.reason.empty() ? "." : ": " + e.reason + ".");
    }
    return "";
}
