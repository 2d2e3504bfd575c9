// A file's mode bits and owner, compared and printed as one value, for the
// tests that check a rewrite kept them.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>

struct file_owner {
    unsigned mode;
    uid_t uid;
    gid_t gid;
    bool operator==(const file_owner&) const = default;
};

std::ostream& operator<<(std::ostream& out, const file_owner& o);

// All zero when the file cannot be read.
file_owner owner_of(const std::string& path);
