// A caller who floods the line: an endless escape sequence at full speed at
// the command prompt and while the program pauses (the knock-out's delay),
// 16 MB typed while the terminal is being asked its character set, and
// telnet requests, each wanting an answer, from a peer that reads nothing. The
// program's memory stays under one fixed bound, SIGTERM ends the visit
// within moments, and the keys typed before the flood still arrive in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>

#include "tests/support/e2e_support.h"

namespace {

using namespace e2e;

// The add-on's peak resident size under any flood: it reads a bounded amount
// ahead and leaves the rest in the kernel.
constexpr long memory_bound_kb = 24 * 1024;
constexpr double end_deadline = 2.0;   // after SIGTERM, on a loaded machine
const char* const knocked_out = "You slump to the floor";

// VmHWM of a running process, in kB; -1 when it cannot be read.
long peak_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

enum class flood_point {
    prompt,      // the hall's command prompt
    delay,       // the knock-out's pause before the visit ends
    question,    // the character-set question, before the greeting
    requests,    // telnet requests from a peer that takes no output
};

struct flood_case {
    const char* name;
    flood_point at;
};

void PrintTo(const flood_case& c, std::ostream* os) { *os << c.name; }

const flood_case flood_cases[] = {
    {"escape_sequence_at_the_prompt", flood_point::prompt},
    {"escape_sequence_in_a_delay", flood_point::delay},
    {"sixteen_megabytes_during_the_question", flood_point::question},
    {"telnet_requests_from_a_peer_that_does_not_read", flood_point::requests},
};

class flood : public door_host, public ::testing::WithParamInterface<flood_case> {
  protected:
    long peak = 0;           // the largest VmHWM seen
    double term_sent = -1;   // when SIGTERM went
    bool reached = false;    // the program sent the text looked for
    bool reading = true;     // the caller reads what the program sends

    // Writes `prefix`, then `filler` over and over (at most `total` bytes in
    // all), for `seconds`, reading what the program sends and looking for
    // `wanted` in it; sends SIGTERM after `term_after` seconds. Returns the
    // bytes written.
    std::size_t run_flood(const std::string& prefix, const std::string& filler, std::size_t total, double seconds,
                          double term_after, const std::string& wanted = "") {
        EXPECT_TRUE(set_nonblocking(line.to_program));
        std::string pending = prefix;
        std::size_t written = 0;
        double start = now_seconds();
        while (now_seconds() < start + seconds && !line.exited) {
            if (pending.empty() && written < total)
                while (pending.size() < 65536) pending += filler;
            if (written + pending.size() > total) pending.resize(total - written);
            pollfd p[2] = {{line.to_program, static_cast<short>(pending.empty() ? 0 : POLLOUT), 0},
                           {line.from_program, static_cast<short>(reading ? POLLIN : 0), 0}};
            ::poll(p, 2, 10);
            if (p[0].revents & POLLOUT) {
                ssize_t n = ::write(line.to_program, pending.data(), pending.size());
                if (n > 0) {
                    written += static_cast<std::size_t>(n);
                    pending.erase(0, static_cast<std::size_t>(n));
                }
            }
            if (p[1].revents) {
                char buffer[65536];
                ssize_t got = ::read(line.from_program, buffer, sizeof buffer);
                if (got > 0) line.transcript.append(buffer, static_cast<std::size_t>(got));
                if (!wanted.empty() && line.transcript.find(wanted, line.seen) != std::string::npos) reached = true;
                // Only the last screens are of interest.
                if (line.transcript.size() > 1 << 20) {
                    std::size_t cut = line.transcript.size() - (1 << 19);
                    line.transcript.erase(0, cut);
                    line.seen = line.seen > cut ? line.seen - cut : 0;
                }
            }
            // The peak of the visit under the flood, up to the signal; once
            // the program has sent something it runs as itself (before its
            // exec the figure would be this test's).
            if (term_sent < 0 && !line.transcript.empty()) peak = std::max(peak, peak_kb(line.pid));
            if (term_sent < 0 && now_seconds() >= start + term_after) {
                term_sent = now_seconds();
                ::kill(line.pid, SIGTERM);
            }
            if (::waitpid(line.pid, &line.status, WNOHANG) == line.pid) line.exited = true;
        }
        return written;
    }
};

TEST_P(flood, memory_stays_bounded_and_sigterm_ends_the_visit) {
    const flood_case& c = GetParam();
    if (c.at == flood_point::delay) {
        // A player without hit points is knocked out after the first command.
        host_options options;
        options.node = 0;
        options.port = 1;
        options.driver_mode = 1;
        options.players = demo_players();
        options.players[0].hit_points = "0";
        data = write_host(dir.path, options);
        write_bytes(dir.path + "TimeLeft.0", original_time_left);
    }
    line.env.emplace_back("QUILLANE_CHARSET", c.at == flood_point::question ? "auto" : "cp437");
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine keeps freed memory resident; without it the
    // peak is the program's own again.
    line.env.emplace_back("ASAN_OPTIONS", "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
#endif
    bool telnet = c.at == flood_point::requests;
    line.small_buffers = telnet;
    ASSERT_TRUE(line.start(dir.path, telnet ? line_kind::socket : line_kind::pipes));
    if (telnet) line.send("\xff\xfd\x01\xff\xfd\x03");
    const std::string sequence = "\x1b[" + std::string(4096, '1');
    switch (c.at) {
    case flood_point::prompt:
        reach_hall("x");
        run_flood("", sequence, static_cast<std::size_t>(-1), 10.0, 5.0);
        break;
    case flood_point::delay:
        reach_hall("x");
        // The command that ends in the knock-out, and the flood at once.
        run_flood("Q\x1b[", std::string(4096, '2'), static_cast<std::size_t>(-1), 10.0, 1.0, knocked_out);
        EXPECT_TRUE(reached) << "the player was not knocked out";
        break;
    case flood_point::requests: {
        reach_hall("x");
        // DO for an option nobody offers: each is answered with WONT.
        reading = false;
        std::string requests;
        for (int i = 0; i < 1365; ++i) requests += "\xff\xfd\x63";
        run_flood("", requests, static_cast<std::size_t>(-1), 6.0, 5.0);
        break;
    }
    case flood_point::question: {
        // The any-key and a walk west, typed while the question waits, and
        // 16 MB after them, as fast as the line takes them.
        std::size_t written = run_flood("xW", std::string(4096, 'z'), 16u << 20, 10.0, 8.0, "Somewhere in the Hall");
        std::cout << "written during the flood: " << written << " bytes\n";
        EXPECT_TRUE(reached) << "the keys typed during the question did not lead west";
        break;
    }
    }
    ASSERT_GE(term_sent, 0) << "SIGTERM was never sent";
    if (!line.exited) {
        ASSERT_TRUE(line.wait_exit(term_sent + end_deadline - now_seconds()))
            << "still running " << end_deadline << " s after SIGTERM";
    }
    double ended_after = now_seconds() - term_sent;
    std::cout << c.name << ": peak resident " << peak << " kB, ended " << ended_after << " s after SIGTERM\n";
    EXPECT_LE(ended_after, end_deadline);
    EXPECT_GT(peak, 0) << "VmHWM was never read";
    EXPECT_LE(peak, memory_bound_kb) << "peak resident size over the bound";
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(in_area_mark(), ' ') << "in-area mark not cleared";
}

INSTANTIATE_TEST_SUITE_P(points, flood, ::testing::ValuesIn(flood_cases),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
