/*
 * Lays out a host on disk, runs the whole program on it within the test process, and reads back
 * what the visit left in the data files, the caller's output and the sysop's screen and log. A
 * scenario calls make_test_host, queues its keys, then calls run_visit; open_remote_caller serves
 * tests that need only an open line.
 */
#include "tests/support/visit.h"

#include <filesystem>
#include "addon/frame/startup.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/ansi_text.h"

test_host make_test_host(const host_options& options) {
    test_host h;
    h.root = h.dir.root();
    h.options = options;
    h.data = write_host(h.root, options);
    h.news = h.data + "NEWS.TXT";
    script_reset();
    return h;
}

int run_visit(const test_host& host, const std::string& command_line) {
    // The current directory belongs to the whole process, so it is put back for whatever runs
    // next.
    std::string here = std::filesystem::current_path().string();
    std::filesystem::current_path(host.root);
    int status = quillane_program(command_line);
    std::filesystem::current_path(here);
    return status;
}

std::string file_of(const test_host& host, const std::string& name) { return read_bytes(host.data + name); }

std::string player_record_of(const test_host& host, int record) {
    std::string all = file_of(host, "PLAYERS.DAT");
    // Records count from 1, so record 3 starts at byte 480; a number beyond the file gives an
    // empty string.
    std::size_t at = static_cast<std::size_t>(record - 1) * 240;
    return at < all.size() ? all.substr(at, 240) : std::string();
}

std::string caller_text() { return without_ansi(script_caller_output()); }

host_options remote_caller() {
    host_options o;
    o.port = 1;
    o.driver_mode = 1;
    return o;
}

bool open_remote_caller(double time_of_day) {
    reset_program_state();
    script_reset(time_of_day);
    port_config config;
    config.port = 1;
    config.driver_mode = 1;
    run.port_open = port_open(config);
    return run.port_open;
}

bool sysop_got(const std::string& line) {
    bool on_screen = false;
    for (int row = 1; row <= 25; ++row)
        if (row_text(row) == line) on_screen = true;
    bool logged = false;
    for (const std::string& r : script_reports())
        if (r == line) logged = true;
    return on_screen && logged;
}

char flag_on_file(const test_host& host, int record, int position) {
    // Position 12 is index 47, which is column 48 counted from 1; the record must exist on file.
    return player_record_of(host, record)[static_cast<std::size_t>(35 + position)];
}
