/*
 * Prepares the state one fuzz input runs in, turns the input into files and scripted events, and
 * aborts when a check on the result fails. A case begins with fuzz_fresh_run, because it empties
 * the directory that fuzz_put fills and fuzz_get reads. The directory is made on first use and
 * shared by later runs in the process. For screen checks, fuzz_mark_status_row has to come before
 * fuzz_check_screen, which looks for its pattern.
 */
#include "tests/support/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "addon/frame/startup.h"
#include "addon/hostdata/host_config.h"
#include "addon/terminal/screen_emulator.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// libFuzzer ends a run with exit(); the scratch directory goes with the
// static objects then.
const fs::path& scratch_dir() {
    static const temp_dir made("quillane-fuzz");
    static const fs::path dir = made.root();
    return dir;
}

constexpr unsigned char status_mark = 0xB1;   // medium shade
constexpr unsigned char status_fg = 13, status_bg = 5;

}  // namespace

void fuzz_fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    if (!detail.empty()) {
        std::fprintf(stderr, "  detail:");
        // The unsigned type keeps bytes above 127 from being sign-extended, so 0xB1 prints as
        // \xb1.
        for (unsigned char c : detail) std::fprintf(stderr, c >= 32 && c < 127 ? " %c" : " \\x%02x", c);
        std::fprintf(stderr, "\n");
    }
    std::abort();
}

void fuzz_fresh_run() {
    const fs::path& dir = scratch_dir();
    // Only the entries go; the directory itself stays, as its path is kept for the whole process.
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    script_reset();
    reset_program_state();
    host_files.data_dir = dir.string() + "/";
}

std::string fuzz_scratch() { return scratch_dir().string() + "/"; }

void fuzz_open_port() {
    port_config config;
    config.port = 1;
    if (port_open(config)) run.port_open = true;
}

fuzz_node_dir::fuzz_node_dir() : back(fs::current_path().string()) { fs::current_path(scratch_dir()); }
fuzz_node_dir::~fuzz_node_dir() { fs::current_path(back); }

void fuzz_put(const std::string& name, const std::string& bytes) {
    std::ofstream out(scratch_dir() / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string fuzz_get(const std::string& name) {
    std::ifstream in(scratch_dir() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> fuzz_parts(const std::uint8_t* data, std::size_t size, std::size_t count) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    std::size_t at = 0;
    // Stops one short of count, so the last part keeps the rest of the input, further separators
    // included.
    while (parts.size() + 1 < count) {
        std::size_t cut = text.find("\n====", at);
        if (cut == std::string::npos) break;
        // With "a\r\n====\r\nb" the cut is at 2 and next at 7; skipping CR and LF moves it to 9,
        // and the parts are "a" and "b".
        std::size_t next = cut + 5;
        if (next < text.size() && text[next] == '\r') ++next;
        if (next < text.size() && text[next] == '\n') ++next;
        std::string part = text.substr(at, cut - at);
        if (!part.empty() && part.back() == '\r') part.pop_back();
        parts.push_back(part);
        at = next;
    }
    parts.push_back(at < text.size() ? text.substr(at) : std::string());
    parts.resize(count);
    return parts;
}

void fuzz_queue_events(const std::string& script) {
    std::string delivery;
    // Bytes gathered so far are queued before a key or hang-up, which keeps the events in script
    // order; an empty delivery queues nothing.
    auto deliver = [&] {
        if (!delivery.empty()) script_caller(delivery, 0.25);
        delivery.clear();
    };
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (c == 0x1F) {
            deliver();
        } else if (c == 0x1E) {
            deliver();
            // Stepping over the key byte here means that 0x1D, 0x1E or 0x1F after the mark is a
            // plain key. A mark that ends the script is dropped.
            if (++i >= script.size()) break;
            if (script[i] == 0) {
                // Built by length because the key starts with a NUL: 1E 00 48 queues the two bytes
                // 00 48.
                std::string key(1, '\0');
                if (i + 1 < script.size()) key += script[++i];
                script_key(key, 0.25);
            } else {
                script_key(std::string(1, script[i]), 0.25);
            }
        } else if (c == 0x1D) {
            deliver();
            script_hangup(0.25);
        } else {
            delivery += c;
        }
    }
    deliver();
}

void fuzz_mark_status_row() {
    // Index 24 is the 25th row, just below the last row the cursor may reach, since cursor rows
    // count from 1.
    for (auto& cell : screen.cells[24]) cell = screen_cell{status_mark, status_fg, status_bg};
}

void fuzz_check_screen(const char* what) {
    for (const auto& cell : screen.cells[24])
        if (cell.ch != status_mark || cell.fg != status_fg || cell.bg != status_bg)
            fuzz_fail("status row untouched", what);
    if (screen.row < 1 || screen.row > 24 || screen.column < 1 || screen.column > 80)
        fuzz_fail("cursor inside the text area",
                  std::string(what) + " row " + std::to_string(screen.row) + " column " + std::to_string(screen.column));
    for (const auto& row : screen.cells)
        for (const auto& cell : row)
            if (cell.fg > 15 || cell.bg > 7) fuzz_fail("cell colours in range", what);
    if (screen.fg < 0 || screen.fg > 15 || screen.bg < 0 || screen.bg > 7) fuzz_fail("screen colour in range", what);
    if (emu.fg < 0 || emu.fg > 15 || emu.bg < 0 || emu.bg > 7) fuzz_fail("current local colour in range", what);
}
