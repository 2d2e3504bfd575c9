#include "tests/support/visit.h"

#include <cctype>
#include <filesystem>
#include "addon/frame/startup.h"
#include "platform/screen.h"
#include "platform/script.h"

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
    std::string here = std::filesystem::current_path().string();
    std::filesystem::current_path(host.root);
    int status = quillane_program(command_line);
    std::filesystem::current_path(here);
    return status;
}

std::string file_of(const test_host& host, const std::string& name) { return read_bytes(host.data + name); }

std::string player_record_of(const test_host& host, int record) {
    std::string all = file_of(host, "PLAYERS.DAT");
    std::size_t at = static_cast<std::size_t>(record - 1) * 240;
    return at < all.size() ? all.substr(at, 240) : std::string();
}

std::string screen_dump() {
    std::string out;
    for (int r = 1; r <= 25; ++r) out += screen_text(r) + "\n";
    return out;
}

std::string caller_text() {
    std::string in = script_caller_output(), out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == 27) {
            while (i < in.size() && !std::isalpha(static_cast<unsigned char>(in[i]))) ++i;
            continue;
        }
        out += in[i];
    }
    return out;
}

std::string visible_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '`') ++i;
        else out += text[i];
    return out;
}
