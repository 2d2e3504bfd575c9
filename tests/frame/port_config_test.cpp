// Reading the node's modem configuration and opening the caller connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "addon/frame/port_config.h"
#include "addon/frame/startup.h"
#include "demo/host_writer.h"
#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/visit.h"

namespace {

// An empty node directory as the current directory, program state fresh.
struct node_dir {
    test_host host = make_test_host();
    std::string root, previous;
    node_dir() {
        root = host.root + "/node";
        std::filesystem::create_directories(root);
        previous = std::filesystem::current_path().string();
        std::filesystem::current_path(root);
        reset_program_state();
    }
    ~node_dir() {
        if (port_in_use()) port_close();
        reset_program_state();
        std::filesystem::current_path(previous);
    }
    void write(const std::string& name, const std::string& bytes) const { write_bytes(root + "/" + name, bytes); }
};

}  // namespace

TEST(modem_config, items_are_read_in_order_and_numbers_rounded) {
    struct row {
        const char* text;
        const char* caller;
        port_config port;
    } rows[] = {
        {"Sam Sysop\r\n2\r\n0\r\n8\r\n0\r\n1\r\n38400\r\n2\r\n1\r\n", "Sam Sysop", {2, 0, 8, 0, 1, 38400, 2, 1}},
        // Commas and line ends mix; leading blanks go; numbers are rounded.
        {"   Ann Ottis,1.6, 4 ,7\n1,2.4\n115200,3,0\n", "Ann Ottis", {2, 4, 7, 1, 2, 115200, 3, 0}},
        // A PC base address as the port, a speed beyond 16 bits.
        {"Bo,1016,5,8,2,1,230400,1,2", "Bo", {1016, 5, 8, 2, 1, 230400, 1, 2}},
        // A quoted caller name may hold a comma; text in a number reads 0.
        {"\"Smith, J\",x,0,8,0,1,0,0,1\r\n", "Smith, J", {0, 0, 8, 0, 1, 0, 0, 1}},
        // Ten items: the tenth is ignored.
        {"Cy,0,0,8,0,1,0,0,1,99\r\n", "Cy", {0, 0, 8, 0, 1, 0, 0, 1}},
    };
    for (const auto& r : rows) {
        node_dir d;
        d.write("MODEM.CFG", r.text);
        modem_config c = read_modem_config(0);
        SCOPED_TRACE(r.text);
        EXPECT_EQ(c.caller_name, r.caller);
        EXPECT_EQ(c.port.port, r.port.port);
        EXPECT_EQ(c.port.irq, r.port.irq);
        EXPECT_EQ(c.port.data_bits, r.port.data_bits);
        EXPECT_EQ(c.port.parity, r.port.parity);
        EXPECT_EQ(c.port.stop_bits, r.port.stop_bits);
        EXPECT_EQ(c.port.speed, r.port.speed);
        EXPECT_EQ(c.port.flow, r.port.flow);
        EXPECT_EQ(c.port.driver_mode, r.port.driver_mode);
    }
}

TEST(modem_config, node_number_chooses_the_file) {
    node_dir d;
    d.write("MODEM.CFG", "Zero,0,0,8,0,1,0,0,1\r\n");
    d.write("MODEM.3", "Three,3,0,8,0,1,0,0,1\r\n");
    d.write("MODEM.18", "Eighteen,4,0,8,0,1,0,0,1\r\n");
    EXPECT_EQ(read_modem_config(0).caller_name, "Zero");
    EXPECT_EQ(read_modem_config(3).caller_name, "Three");
    EXPECT_EQ(read_modem_config(18).port.port, 4);
    EXPECT_THROW(read_modem_config(7), run_time_error);
}

TEST(modem_config, missing_or_short_file_is_a_run_time_error) {
    const char* shorts[] = {"", "Sam\r\n", "Sam,1,0,8,0,1,0,0\r\n", "Sam\r\n1\r\n0\r\n8\r\n0\r\n1\r\n0\r\n0"};
    for (const char* text : shorts) {
        node_dir d;
        d.write("MODEM.CFG", text);
        EXPECT_THROW(read_modem_config(0), run_time_error) << text;
    }
    node_dir none;
    EXPECT_THROW(read_modem_config(0), run_time_error);
}

TEST(open_communications, port_and_driver_answer) {
    struct row {
        int port, driver_mode;
        bool driver_takes;
        bool ends;          // the program ends after the driver message
        bool port_open;     // the run's port-open flag afterwards
    } rows[] = {
        {0, 1, false, false, false},   // local console: no driver call, no message
        {0, 1, true, false, false},
        {2, 1, true, false, true},
        {2, 1, false, true, false},
        {1, 0, false, false, true},    // direct mode tests no answer
    };
    const std::string message = " SYSOP: Fossil was not initialized correctly.";
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "port " << r.port << " mode " << r.driver_mode << " takes "
                                        << r.driver_takes);
        node_dir d;
        d.write("MODEM.5", "Ann Ottis\r\n" + std::to_string(r.port) + ",0,8,0,1,19200,2," +
                               std::to_string(r.driver_mode) + "\r\n");
        run.node = 5;
        script_set_driver_answer(r.driver_takes);
        bool ended = false;
        try {
            open_communications();
        } catch (const visit_over&) {
            ended = true;
        }
        EXPECT_EQ(ended, r.ends);
        EXPECT_EQ(run.caller_name, "Ann Ottis");
        EXPECT_EQ(run.port_open, r.port_open);
        EXPECT_EQ(script_port_open(), r.port_open);
        bool shown = screen_text(1).rfind(message, 0) == 0;
        EXPECT_EQ(shown, r.ends);
        EXPECT_EQ(script_reports().size(), r.ends ? 1u : 0u);
        if (r.ends) {
            EXPECT_EQ(script_reports()[0], message);
        }
        EXPECT_EQ(script_caller_output(), "");
    }
}

// A refused driver ends the visit before anything is written: the time-left
// file keeps the host's time and no player file is touched.
TEST(open_communications, refused_driver_ends_the_whole_visit_untouched) {
    host_options o;
    o.port = 2;
    o.driver_mode = 1;
    test_host h = make_test_host(o);
    script_set_driver_answer(false);
    const std::string time_left = read_bytes(h.root + "/TimeLeft.0");
    const std::string players = file_of(h, "PLAYERS.DAT");
    EXPECT_EQ(run_visit(h, "N0"), 0);
    EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0"), time_left);
    EXPECT_EQ(file_of(h, "PLAYERS.DAT"), players);
    EXPECT_EQ(file_of(h, "Quillane.Dte"), "");
    EXPECT_EQ(script_caller_output(), "");
    EXPECT_EQ(script_reports(),
              (std::vector<std::string>{" SYSOP: Fossil was not initialized correctly.",
                                        "Visit ended: connection not taken (caller Sam Sysop, no player, 0 minutes in the area)"}));
}
