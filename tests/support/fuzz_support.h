// Shared pieces of the fuzz targets: a scratch directory that is the current
// directory and the data directory of every run, fresh program state, the
// splitting of one input into named parts, and the screen checks several
// targets share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Fresh program state and script, an empty scratch directory as host_files.data_dir.
void fuzz_fresh_run();
// The caller's connection opened on the scripted platform, with the add-on's
// port-open flag set as start-up sets it.
void fuzz_open_port();

// Makes the scratch directory the current directory (where the node's own
// files live) for as long as it exists. libFuzzer keeps its corpus and
// artifact paths, so the directory is always changed back.
struct fuzz_node_dir {
    fuzz_node_dir();
    ~fuzz_node_dir();
    std::string back;
};
// The scratch directory, with its final "/".
std::string fuzz_scratch();
// Writes a file of the scratch directory.
void fuzz_put(const std::string& name, const std::string& bytes);
std::string fuzz_get(const std::string& name);

// The input as text, cut into parts at each line "====" (LF or CR LF after
// it); missing parts are empty. Seeds stay readable this way.
std::vector<std::string> fuzz_parts(const std::uint8_t* data, std::size_t size, std::size_t count);

// The input read byte by byte as a recipe for a case whose answer is known;
// past its end every byte is 0.
struct fuzz_recipe {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    unsigned char next() { return at < size ? bytes[at++] : 0; }
};

// Queues caller bytes and local keys for the scripted platform. Bytes go to
// the caller as they are, except:
//   0x1F        ends one delivery and starts the next (one network read each)
//   0x1E x      a local key x; x = 0 takes the next byte as its scan code
//   0x1D        the carrier drops
void fuzz_queue_events(const std::string& script);

// The status row is filled with a pattern no text draws, so a test can see
// whether anything reached it.
void fuzz_mark_status_row();
// Aborts (a fuzz finding) when the status row lost its pattern, the cursor is
// outside rows 1-24 / columns 1-80, or a cell or colour is out of range.
void fuzz_check_screen(const char* what);

// Reports a broken invariant and aborts, so libFuzzer keeps the input.
[[noreturn]] void fuzz_fail(const char* what, const std::string& detail = {});
#define FUZZ_CHECK(condition, detail)                  \
    do {                                               \
        if (!(condition)) fuzz_fail(#condition, detail); \
    } while (0)
