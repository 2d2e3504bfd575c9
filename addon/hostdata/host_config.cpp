// KRAZIUM.CFG / KRAZIUM.<n>: fixed 80-byte records; record n starts at byte
// (n - 1) * 80 and is taken without its trailing blanks and NULs. A record
// beyond the end of a short file reads as empty.
#include "addon/hostdata/host_config.h"

#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"

host_paths host_files;

std::string node_file_name(const std::string& base, int node) {
    if (node == 0) return base + ".CFG";
    return base + "." + std::to_string(node);
}

host_paths read_host_config(int node) {
    std::string name = node_file_name("KRAZIUM", node);
    file_create_if_missing(name);
    std::string bytes = file_read_all(name);
    auto record = [&](int n) {
        std::size_t at = static_cast<std::size_t>(n - 1) * 80;
        if (at >= bytes.size()) return std::string();
        return trim_right_of(std::string_view(bytes).substr(at, 80), std::string_view(" \0", 2));
    };
    host_paths paths;
    paths.news_path = record(2);
    paths.data_dir = record(6);
    return paths;
}
