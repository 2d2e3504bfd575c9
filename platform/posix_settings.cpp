// Settings the sysop gives in the environment, each read through its row of
// the settings table.
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/settings.h"

std::string platform_setting(const std::string& name) {
    const setting_row& row = setting_named(name);
    return setting_taken(row, std::getenv(row.name));
}
