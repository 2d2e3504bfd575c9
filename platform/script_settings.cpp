// The scripted platform's settings: what the tests give, never the test
// process's own environment, so that no test reaches the machine's real
// state by accident. They are read through the same rows as the real
// environment.
#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/script.h"
#include "platform/settings.h"

namespace {

std::map<std::string, std::string> settings;

}  // namespace

void script_setting(const std::string& name, const std::string& value) {
    settings[setting_named(name).name] = value;
}

std::string platform_setting(const std::string& name) {
    const setting_row& row = setting_named(name);
    auto found = settings.find(row.name);
    return setting_taken(row, found == settings.end() ? nullptr : found->second.c_str());
}
