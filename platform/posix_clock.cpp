// Clock of the real machine: local time of day, local date, a monotonic
// clock for deadlines.
#include <cstdio>
#include <ctime>

#include "platform/platform.h"

namespace {

bool local_now(std::tm& parts, long& nanoseconds) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    nanoseconds = now.tv_nsec;
    return localtime_r(&now.tv_sec, &parts) != nullptr;
}

}  // namespace

double clock_time_of_day() {
    std::tm parts{};
    long nanoseconds = 0;
    if (!local_now(parts, nanoseconds)) return 0;
    // A leap second (tm_sec 60) stays inside the day.
    double seconds = parts.tm_hour * 3600.0 + parts.tm_min * 60.0 + parts.tm_sec + nanoseconds / 1e9;
    return seconds < 86400.0 ? seconds : 86399.999;
}

std::string clock_date() {
    std::tm parts{};
    long nanoseconds = 0;
    if (!local_now(parts, nanoseconds)) return "01-01-1970";
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_year + 1900);
    return text;
}

double clock_monotonic() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}
