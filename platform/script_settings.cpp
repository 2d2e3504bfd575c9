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

std::map<std::string, std::string> visit_settings;     // forgotten by script_reset
std::map<std::string, std::string> lasting_settings;   // kept across it

}  // namespace

void script_set_setting(const std::string& name, const std::string& value) {
    visit_settings[setting_named(name).name] = value;
}

void script_set_lasting_setting(const std::string& name, const std::string& value) {
    lasting_settings[setting_named(name).name] = value;
}

void script_forget_visit_settings() { visit_settings.clear(); }

std::string platform_setting(const std::string& name) {
    const setting_row& row = setting_named(name);
    for (const auto* given : {&visit_settings, &lasting_settings}) {
        auto found = given->find(row.name);
        if (found != given->end()) return setting_taken(row, found->second.c_str());
    }
    return setting_taken(row, nullptr);
}
