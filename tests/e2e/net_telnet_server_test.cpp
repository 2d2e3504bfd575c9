// A node behind a real telnet server: inetutils telnetd, started as inetd
// starts it (the accepted socket on its standard input and output), runs the
// host game's node script instead of the login. The server speaks telnet
// with the caller and gives the node a pseudo-terminal; the node, with
// nothing set, asks that terminal its character set and speaks no telnet of
// its own. The caller is this test's own telnet client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "tests/support/e2e_support.h"
#include "tests/support/telnet_bytes.h"

namespace {

using namespace e2e;

const char* const telnet_server = "/usr/sbin/telnetd";

// The caller's side of the telnet connection: agrees to what a caller's
// client agrees to (the server echoing and suppressing go-ahead, binary both
// ways), refuses every other option, and keeps the data apart from the
// commands. Data bytes 255 can only come from the node, as the server sends
// a byte 255 of the node's output doubled.
struct telnet_caller {
    int fd = -1;
    std::string data;           // what the node's terminal showed, commands removed
    std::string raw;            // every byte as it came
    std::size_t seen = 0;
    enum class state { data, iac, option, sb, sb_iac } at = state::data;
    int verb = 0;

    ~telnet_caller() {
        if (fd >= 0) ::close(fd);
    }

    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    void answer(int command, int option) {
        const bool wanted = option == BINARY || option == ECHO_ || option == SGA;
        if (command == DO) send(wire_bytes({IAC, wanted && option == BINARY ? WILL : WONT, option}));
        if (command == WILL) send(wire_bytes({IAC, wanted ? DO : DONT, option}));
    }

    void take(unsigned char c) {
        switch (at) {
        case state::data:
            if (c == IAC) at = state::iac;
            else data += static_cast<char>(c);
            break;
        case state::iac:
            if (c == IAC) {
                data += '\xff';
                at = state::data;
            } else if (c == DO || c == DONT || c == WILL || c == WONT) {
                verb = c;
                at = state::option;
            } else if (c == SB) {
                at = state::sb;
            } else {
                at = state::data;
            }
            break;
        case state::option:
            answer(verb, c);
            at = state::data;
            break;
        case state::sb:
            if (c == IAC) at = state::sb_iac;
            break;
        case state::sb_iac:
            at = c == SE ? state::data : state::sb;
            break;
        }
    }

    // Reads for up to `ms`; false once the server closed the connection.
    bool read_some(int ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return true;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        raw.append(buffer, static_cast<std::size_t>(n));
        for (ssize_t i = 0; i < n; ++i) take(static_cast<unsigned char>(buffer[i]));
        return true;
    }

    bool wait_for(const std::string& marker, double seconds = marker_deadline) {
        const double deadline = now_seconds() + seconds;
        for (;;) {
            std::size_t found = data.find(marker, seen);
            if (found != std::string::npos) {
                seen = found + marker.size();
                return true;
            }
            double left = deadline - now_seconds();
            if (left <= 0 || !read_some(static_cast<int>(left * 1000) + 1))
                return data.find(marker, seen) != std::string::npos;
        }
    }

    // Until the server closes the connection (the node has ended).
    bool wait_closed(double seconds) {
        const double deadline = now_seconds() + seconds;
        for (double left = seconds; left > 0; left = deadline - now_seconds())
            if (!read_some(static_cast<int>(left * 1000) + 1)) return true;
        return false;
    }
};

struct server_case {
    const char* name;
    const char* answer;       // the caller's terminal's answer to the position request
    const char* prompt_left;  // the any-key prompt's first « as the caller's terminal gets it
    const char* telnet;       // QUILLANE_TELNET in the node script, "" for none
};

void PrintTo(const server_case& c, std::ostream* os) { *os << c.name; }

class behind_telnet_server : public door_host, public ::testing::WithParamInterface<server_case> {
protected:
    pid_t server = -1;

    void TearDown() override {
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
    }

    // The host game's node script: into the node's directory, then the
    // add-on as the host starts it.
    std::string write_node_script(const char* telnet) {
        std::string script = dir.path + "node0.sh";
        std::string setting = *telnet ? std::string("QUILLANE_TELNET=") + telnet + " " : std::string();
        write_bytes(script, "#!/bin/sh\ncd '" + dir.path + "' || exit 1\nexec env " + setting + "'" +
                                QUILLANE_BIN + "' N0\n");
        ::chmod(script.c_str(), 0755);
        return script;
    }

    // The server on one accepted connection, as inetd starts it; returns
    // the caller's end.
    int start_server(const std::string& script) {
        int port = 0;
        int listener = loopback_listener(port);
        if (listener < 0) return -1;
        int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(static_cast<uint16_t>(port));
        if (caller < 0 || ::connect(caller, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            ::close(listener);
            return -1;
        }
        int accepted = accept_within(listener, marker_deadline);
        ::close(listener);
        if (accepted < 0) return -1;
        server = ::fork();
        if (server == 0) {
            ::setsid();
            for (int fd = 0; fd < 3; ++fd) ::dup2(accepted, fd);
            for (int fd = 3; fd < 256; ++fd) ::close(fd);
            // Nothing of the test's own environment decides for the node.
            ::unsetenv("QUILLANE_CHARSET");
            ::unsetenv("QUILLANE_TELNET");
            ::execl(telnet_server, "telnetd", "-h", "-E", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(accepted);
        return caller;
    }
};

// The question reaches the caller's terminal through the server and its
// answer decides; with nothing set the node sends no telnet command, so
// the caller never meets a byte 255 in the data. Set on (the wrong advice
// for this place) the node's own offers arrive as data, doubled by the
// server: the check would see it.
TEST_P(behind_telnet_server, caller_gets_its_character_set_and_no_telnet_of_the_node) {
    const server_case& c = GetParam();
    if (::access(telnet_server, X_OK) != 0)
        GTEST_SKIP() << telnet_server << " is missing (Debian package inetutils-telnetd; make deps installs it)";
    if (::geteuid() != 0) GTEST_SKIP() << "telnetd gives the node's terminal to its user: it runs as root";
    telnet_caller caller;
    caller.fd = start_server(write_node_script(c.telnet));
    ASSERT_GE(caller.fd, 0);
    ASSERT_GT(server, 0);
    // The question: a CR, the test letter and the request for the position.
    ASSERT_TRUE(caller.wait_for("\x1b[6n")) << caller.raw;
    caller.send(c.answer);
    ASSERT_TRUE(caller.wait_for(std::string(c.prompt_left) + "PresS AnY KeY To ContinuE")) << caller.data;
    caller.send("x");
    ASSERT_TRUE(caller.wait_for(prompt_marker)) << caller.data;
    caller.send("*");
    ASSERT_TRUE(caller.wait_closed(marker_deadline)) << "the node did not end\n" << caller.data;
    int status = -1;
    ASSERT_EQ(::waitpid(server, &status, 0), server);
    server = -1;
    EXPECT_NE(caller.data.find(hall_marker), std::string::npos) << caller.data;
    expect_record_saved_and_left();
    const bool node_spoke_telnet = caller.data.find('\xff') != std::string::npos;
    EXPECT_EQ(node_spoke_telnet, *c.telnet != 0) << caller.data;
    if (!*c.telnet) {
        // The server's own negotiation is all the telnet the caller gets.
        EXPECT_EQ(caller.data.find(wire_bytes({IAC, WILL, ECHO_})), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    terminals, behind_telnet_server,
    ::testing::Values(server_case{"utf8", "\x1b[24;2R", "\xC2\xAB", ""},
                      server_case{"cp437", "\x1b[24;4R", "\xAE", ""},
                      server_case{"telnet_wrongly_on", "\x1b[24;2R", "\xC2\xAB", "on"}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
