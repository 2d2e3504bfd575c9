// A file's mode bits and owner, compared and printed as one value, for the
// tests that check a rewrite kept them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ostream>
#include <string>

struct file_owner {
    unsigned mode;
    uid_t uid;
    gid_t gid;
    bool operator==(const file_owner&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const file_owner& o) {
    return out << std::oct << o.mode << std::dec << " " << o.uid << ":" << o.gid;
}

// All zero when the file cannot be read.
inline file_owner owner_of(const std::string& path) {
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
}
