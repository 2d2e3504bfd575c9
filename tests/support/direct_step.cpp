/*
 * Sets up and takes down the program state that a single command needs. The constructor builds a
 * host, moves into its root, resets the state and only then fills it in; the destructor closes the
 * port, resets the state and moves back. The state and the current directory belong to the whole
 * process, so two instances must not overlap.
 */
#include "tests/support/direct_step.h"

#include <filesystem>

#include "addon/frame/messages.h"
#include "addon/frame/traps.h"
#include "addon/frame/startup.h"
#include "addon/frame/status.h"
#include "addon/hostdata/host_config.h"
#include "addon/hostdata/items.h"
#include "addon/hostdata/player.h"
#include "platform/platform.h"
#include "platform/script.h"

direct_step::direct_step(const host_options& options, const std::string& caller_record) {
    host = make_test_host(options);
    previous_directory = std::filesystem::current_path().string();
    std::filesystem::current_path(host.root);
    reset_program_state();
    run.node = options.node;
    host_files.data_dir = host.data;
    host_files.news_path = host.news;
    port_config port;
    port.port = options.port;
    port.driver_mode = options.driver_mode;
    if (options.port != 0) run.port_open = port_open(port);
    read_time_left();
    open_message_texts();
    load_item_tables();
    err.context = "Unknown.";
    arm_trap(trap::general);
    const found_player caller = caller_record.empty() ? found_player{} : load_caller_record(caller_record);
    // With an empty name, or when no record is found, the run goes on without a loaded caller.
    if (!caller.name.empty()) {
        run.record_number = caller.record_number;
        run.player_name = caller_record;
        records.loaded = true;
        if (records.skill_level < 1) records.skill_level = 1;
    }
    script_clear_caller_output();
}

direct_step::~direct_step() {
    if (port_in_use()) port_close();
    reset_program_state();
    std::filesystem::current_path(previous_directory);
}

void raise_run_time_error(const std::string& what) {
    try {
        // The handler can end the visit by throwing visit_over; catching it here lets the test go
        // on and look at the report.
        handle_run_time_error(run_time_error{what});
    } catch (const visit_over&) {
    }
}

std::vector<std::string> caller_lines() {
    std::string text = caller_text();
    std::vector<std::string> lines;
    std::size_t from = 0;
    // "a\r\nb" gives a and b; text that ends in CR LF gives an empty last line, and empty text one
    // empty line.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    lines.push_back(text.substr(from));
    return lines;
}
