/*
 * Takes a file's permission bits, uid and gid from stat and prints them with the mode in octal,
 * such as 644 1000:1000.
 */
#include "tests/support/file_owner.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <ostream>
#include <string>

std::ostream& operator<<(std::ostream& out, const file_owner& o) {
    return out << std::oct << o.mode << std::dec << " " << o.uid << ":" << o.gid;
}

file_owner owner_of(const std::string& path) {
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

