/*
 * Makes a user of the machine for one test and takes it away again, both by running the system's
 * own tools through the shell. The constructor ends with either user filled in or why_not set, so
 * a test looks at user before it goes on. The destructor goes by made alone.
 */
#include "tests/support/made_user.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

made_user::made_user(const std::string& stem) {
    if (::geteuid() != 0) {
        why_not = "needs root to make another user with useradd";
        return;
    }
    name = stem + std::to_string(::getpid());
    // The password and group files are locked by each useradd; another
    // test making its own user at the same moment makes this one wait.
    const std::string add = "useradd -M -N -s /usr/sbin/nologin " + name + " >/dev/null 2>&1";
    // At most twenty tries with a 0.1 second sleep after a failed one: about two seconds of sleep
    // before giving up.
    for (int tries = 0; tries < 20 && !made; ++tries) {
        made = std::system(add.c_str()) == 0;
        if (!made) ::usleep(100000);
    }
    if (!made) {
        why_not = "useradd could not make the user " + name;
        return;
    }
    user = user_named(name.c_str());
    // made stays true here, so the destructor still runs userdel.
    if (!user) why_not = "the user " + name + " was made but is not found";
}

made_user::~made_user() {
    if (!made) return;
    const std::string del = "userdel -r " + name + " >/dev/null 2>&1";
    for (int tries = 0; tries < 20; ++tries) {
        if (std::system(del.c_str()) == 0 || !user_named(name.c_str())) return;
        ::usleep(100000);
    }
}

std::vector<link_owner_case> link_owner_cases(const other_user& neighbour) {
    return {
        {"another user's link", neighbour.uid, neighbour.gid, false},
        {"the BBS user's own link", ::geteuid(), ::getegid(), true},
    };
}

