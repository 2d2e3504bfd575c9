/*
 * Runs a call and returns its run_time_error text; other exception types pass through.
 */
#include "tests/support/thrown.h"

#include <functional>
#include <string>

#include "platform/platform.h"

std::string thrown_what(const std::function<void()>& f) {
    try {
        f();
    } catch (const run_time_error& e) {
        return e.what.empty() ? "(empty what)" : e.what;
    }
    return "";
}

