// The scripted platform's settings: what the tests give, never the test
// process's own environment, so that no test reaches the machine's real
// state by accident.
#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/script.h"

namespace {

std::map<std::string, std::string> settings;

}  // namespace

void script_setting(const std::string& name, const std::string& value) { settings[name] = value; }

std::string platform_setting(const std::string& name) {
    auto found = settings.find(name);
    return found == settings.end() ? "" : found->second;
}
