// The host's daily news file.
#pragma once

#include <string>

extern const std::string news_separator;   // 29 blanks, "`8", 15 x byte 196
void add_news(const std::string& line, int separator);
std::string fill_placeholders(const std::string& tmpl, const std::string& first,
                              const std::string& second);
