// Settings the sysop gives in the environment.
#include <cstdlib>
#include <string>

#include "platform/platform.h"

std::string platform_setting(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}
