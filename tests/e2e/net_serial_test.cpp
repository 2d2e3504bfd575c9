// Callers on a serial line in direct mode: a pseudo-terminal stands in for
// the device, named by QUILLANE_COM<n>; the door's own standard input and
// output are not the caller's.
#include <gtest/gtest.h>

#include <termios.h>

#include <ostream>
#include <string>

#include "tests/support/confinement.h"
#include "tests/support/e2e_support.h"

namespace {

using namespace e2e;

// Items 4 to 7 say 7 bits, even parity, 1 stop bit, 2400 bit/s: the line
// keeps what the host set (19200 bit/s, 2 stop bits) all the same.
std::string direct_modem_cfg(int port, int flow) {
    return crlf_lines({"Sam Sysop", std::to_string(port), "0", "7", "2", "1", "2400", std::to_string(flow), "0"});
}

struct serial_case {
    const char* name;
    int port;    // item 2: COM number or PC base address
    int com;     // the QUILLANE_COM<n> it is
    int flow;    // item 8
};

void PrintTo(const serial_case& c, std::ostream* os) { *os << c.name; }

class serial_line : public door_host, public ::testing::WithParamInterface<serial_case> {};

// Each COM port by number and by base address reaches its device; the line
// runs raw with item 8's flow control and the speed and stop bits the host
// left; a walk plays as on any line, and the device's settings are put back
// at the end.
TEST_P(serial_line, walks_on_the_device_and_gives_it_back) {
    const serial_case& c = GetParam();
    write_bytes(dir.path + "MODEM.CFG", direct_modem_cfg(c.port, c.flow));
    line.serial_com = c.com;
    ASSERT_TRUE(line.start(dir.path, line_kind::serial));
    const termios& before = line.serial_before;
    reach_hall("x");

    termios during{};
    ASSERT_EQ(::tcgetattr(line.serial_slave_keep, &during), 0);
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG)) << "not raw";
    EXPECT_FALSE(during.c_iflag & (ISTRIP | ICRNL)) << "input not 8-bit clean";
    EXPECT_FALSE(during.c_oflag & OPOST) << "output post-processed";
    EXPECT_EQ(::cfgetospeed(&during), B19200) << "speed changed";
    EXPECT_TRUE(during.c_cflag & CSTOPB) << "framing changed";
    bool xon_xoff = c.flow == 1 || c.flow == 3, rts_cts = c.flow == 2 || c.flow == 3;
    EXPECT_EQ((during.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), xon_xoff);
    EXPECT_EQ((during.c_iflag & (IXON | IXOFF)) == 0, !xon_xoff);
    EXPECT_EQ((during.c_cflag & CRTSCTS) != 0, rts_cts);

    walk_west_back_and_leave();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    expect_record_saved_and_left();
    EXPECT_NE(time_left(), original_time_left) << "the visit did not end by leaving";
    EXPECT_EQ(read_bytes(dir.path + "stdout.txt"), "") << "the door's standard output is not the caller's";
    // The device's other end never answers the question about the
    // character set: CP437 after its second.
    EXPECT_EQ(read_bytes(dir.path + "stderr.txt"),
              "Caller's character set: CP437 (no answer)\n" + node_confinement_line() + end_line("left") + "\n");

    termios after{};
    ASSERT_EQ(::tcgetattr(line.serial_slave_keep, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
}

INSTANTIATE_TEST_SUITE_P(ports, serial_line,
                         ::testing::Values(serial_case{"com1_no_flow", 1, 1, 0},
                                           serial_case{"base_2f8_xon_xoff", 760, 2, 1},
                                           serial_case{"com3_rts_cts", 3, 3, 2},
                                           serial_case{"base_2e8_both", 744, 4, 3},
                                           serial_case{"base_3f8_unknown_flow", 1016, 1, 7}),
                         [](const auto& instance) { return std::string(instance.param.name); });

struct serial_failure_case {
    const char* name;
    int port;
    const char* device;   // what QUILLANE_COM1 names; "" for the missing file
};

void PrintTo(const serial_failure_case& c, std::ostream* os) { *os << c.name; }

class serial_failure : public door_host, public ::testing::WithParamInterface<serial_failure_case> {};

// A port the machine has no device for ends at start-up in the fatal-error
// stop: the report for the sysop, nothing written to any file.
TEST_P(serial_failure, ends_in_the_fatal_stop_with_nothing_written) {
    const serial_failure_case& c = GetParam();
    write_bytes(dir.path + "MODEM.CFG", direct_modem_cfg(c.port, 0));
    line.env.emplace_back("QUILLANE_COM1", *c.device ? std::string(c.device) : dir.path + "no-such-device");
    line.serial_com = 2;   // the pseudo-terminal is COM2: nobody's port here
    ASSERT_TRUE(line.start(dir.path, line_kind::serial));
    ASSERT_TRUE(line.wait_exit(marker_deadline));
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_NE(read_bytes(dir.path + "stderr.txt").find("Fatal Error"), std::string::npos)
        << read_bytes(dir.path + "stderr.txt");
    EXPECT_EQ(line.transcript, "");
    EXPECT_EQ(read_bytes(data + "PLAYERS.DAT"), players_before);
    EXPECT_EQ(time_left(), original_time_left);
}

INSTANTIATE_TEST_SUITE_P(devices, serial_failure,
                         ::testing::Values(serial_failure_case{"no_com5", 5, "/dev/null"},
                                           serial_failure_case{"unknown_base_address", 0x3E0, "/dev/null"},
                                           serial_failure_case{"device_missing", 1, ""},
                                           serial_failure_case{"not_a_serial_device", 1, "/dev/null"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
