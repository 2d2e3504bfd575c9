// The host's message texts and the trap that is armed.
//
// Modulex.dat: fixed 80-byte records numbered from 1; record n holds message
// text n in its first 75 bytes, filled with blanks.
#include "addon/frame/messages.h"

#include "addon/hostdata/host_config.h"
#include "addon/terminal/output.h"
#include "platform/text.h"

error_state err;

namespace {

constexpr long long record_length = 80;
constexpr std::size_t text_length = 75;

}  // namespace

void arm_trap(trap handler) { err.active = handler; }

void open_message_texts() {
    if (err.message_file >= 0) {
        file_close(err.message_file);
        err.message_file = -1;
    }
    err.message_file = file_open_shared(host_files.data_dir + "Modulex.dat");
}

std::string message_text(int n) {
    err.context = "Err acs MODx";
    if (err.message_file < 0) throw run_time_error{"message texts are not open"};
    std::string text;
    // Numbers outside the file give an empty text.
    if (n >= 1) text = file_read_at(err.message_file, (n - 1) * record_length, text_length);
    text = trim_right_of(text, std::string_view(" \0", 2));
    err.context = "Unknown";
    return text;
}

void print_message(int n) { print_coded_line(message_text(n)); }
