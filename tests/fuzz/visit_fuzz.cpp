// Whole visits of a caller who types arbitrary bytes (and a sysop pressing
// arbitrary local keys) on a host whose files are whole but whose player
// records may hold anything.
//
// Input parts, cut at "====" lines: the event script of fuzz_queue_events;
// columns 16-240 of the caller's record; the same of the second player's
// record (an empty part keeps the record the host was laid out with).
//
// Every visit ends with status 0 and no error report, with the port closed;
// the player file keeps its size, every other player's record is untouched,
// the caller's in-area mark is cleared and every number the visit changed
// is a whole number in its column; the news file and the trash list hold
// only whole lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addon/frame/startup.h"
#include "demo/host_writer.h"
#include "platform/script.h"
#include "tests/support/fuzz_support.h"

namespace {

constexpr std::size_t record_size = 240;
constexpr std::size_t in_area_column = 36 + 13 - 1;   // flag_string (column 37) position 13, 0-based

// The numeric columns of a record (1-based first column, width).
struct number_column {
    std::size_t first, width;
};
constexpr number_column number_columns[] = {
    {16, 8}, {24, 8}, {59, 8}, {67, 8}, {75, 2}, {87, 2}, {89, 1}, {103, 8},
};

// A whole number in decimal, left-justified and filled with blanks.
bool whole_number_column(const std::string& column) {
    std::size_t end = column.find_last_not_of(' ');
    if (end == std::string::npos) return false;
    std::size_t at = column[0] == '-' ? 1 : 0;
    if (at > end) return false;
    for (std::size_t i = at; i <= end; ++i)
        if (column[i] < '0' || column[i] > '9') return false;
    return true;
}

void check_whole_lines(const std::string& text, const char* what) {
    FUZZ_CHECK(text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    host_options options;
    options.port = 1;
    const std::string data_dir = write_host(fuzz_scratch(), options);
    const auto parts = fuzz_parts(data, size, 3);
    std::string players_before = read_bytes(data_dir + "PLAYERS.DAT");
    for (std::size_t n = 1; n <= 2; ++n) {
        if (parts[n].empty()) continue;
        std::string columns = parts[n].substr(0, record_size - 15);
        columns.resize(record_size - 15, ' ');
        players_before.replace((n - 1) * record_size + 15, record_size - 15, columns);
    }
    write_bytes(data_dir + "PLAYERS.DAT", players_before);
    script_reset();
    fuzz_queue_events(parts[0]);

    int status;
    {
        const fuzz_node_dir node_dir;
        status = quillane_program("N0");
    }
    FUZZ_CHECK(status == 0, "");
    // The one report is the line that says how the visit ended, and it is
    // none of the ways a fault ends it.
    std::string reports;
    for (const auto& line : script_reports()) reports += line + "\n";
    FUZZ_CHECK(script_reports().size() == 1 && reports.rfind("Visit ended: ", 0) == 0, reports);
    for (const char* fault : {"error report", "fatal error", "way not named"})
        FUZZ_CHECK(reports.find(fault) == std::string::npos, reports);
    FUZZ_CHECK(!script_port_open(), "");

    const std::string players = read_bytes(data_dir + "PLAYERS.DAT");
    FUZZ_CHECK(players.size() == players_before.size(), "");
    // The caller's player is the first record of the demo host.
    FUZZ_CHECK(players.compare(record_size, std::string::npos, players_before, record_size) == 0, "other records");
    FUZZ_CHECK(players[in_area_column] == ' ', players.substr(0, record_size));
    // A number the visit changed is stored as a whole number that fits.
    for (const auto& c : number_columns) {
        const std::string after = players.substr(c.first - 1, c.width);
        if (after != players_before.substr(c.first - 1, c.width)) FUZZ_CHECK(whole_number_column(after), players.substr(0, record_size));
    }
    check_whole_lines(read_bytes(data_dir + "NEWS.TXT"), "news");
    check_whole_lines(read_bytes(data_dir + "Quillane.Trs"), "trash list");
    return 0;
}
