// The host's daily news file: lines are only ever appended.
#include "addon/hostdata/news.h"

#include "addon/hostdata/host_config.h"
#include "platform/platform.h"
#include "platform/text.h"

const std::string news_separator = std::string(29, ' ') + "`8" + std::string(15, '\xC4');

void add_news(const std::string& line, int separator) {
    // The path is host configuration record 2 as stored, not under the data
    // directory. Each line goes out in one write so other nodes' lines never
    // land inside it.
    const std::string& path = host_files.news_path;
    bool wrote = false;
    if (!line.empty()) {
        file_append(path, line + crlf);
        wrote = true;
    }
    if (separator > 0) {
        file_append(path, news_separator + crlf);
        wrote = true;
    }
    if (!wrote) file_append(path, "");  // still creates a missing file
}

std::string fill_placeholders(const std::string& tmpl, const std::string& first, const std::string& second) {
    std::string text = tmpl;
    std::size_t at = text.find("*1");
    if (at != std::string::npos) text.replace(at, 2, first);
    at = text.find("*2");
    if (at != std::string::npos) text.replace(at, 2, second);
    return text;
}
