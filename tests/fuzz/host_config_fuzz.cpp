// KRAZIUM.CFG as arbitrary bytes (an empty input: no file at all). The news
// path and the data directory are the whole stored record 2 and 6, at most
// 80 bytes, without the blanks and NULs that fill a record; a missing file is
// created empty and reads as empty paths.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addon/frame/startup.h"
#include "addon/hostdata/host_config.h"
#include "platform/platform.h"
#include "tests/support/fuzz_support.h"

namespace {

void check_path(const std::string& path, const std::string& file, std::size_t record) {
    FUZZ_CHECK(path.size() <= 80, path);
    if (!path.empty()) FUZZ_CHECK(path.back() != ' ' && path.back() != '\0', path);
    const std::size_t at = (record - 1) * 80;
    const std::string stored = at < file.size() ? file.substr(at, 80) : std::string();
    FUZZ_CHECK(stored.compare(0, path.size(), path) == 0, path);
    FUZZ_CHECK(stored.find_first_not_of(std::string(" \0", 2), path.size()) == std::string::npos, stored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    const fuzz_node_dir node_dir;
    const std::string file(reinterpret_cast<const char*>(data), size);
    if (!file.empty()) fuzz_put("KRAZIUM.CFG", file);
    host_files = read_host_config(run.node);
    FUZZ_CHECK(file_exists("KRAZIUM.CFG"), "");
    FUZZ_CHECK(fuzz_get("KRAZIUM.CFG") == file, "the configuration is only read");
    check_path(host_files.news_path, file, 2);
    check_path(host_files.data_dir, file, 6);
    return 0;
}
