// A user of the machine made for one test with useradd and removed with
// userdel -r when the object goes: the neighbour on the BBS machine who may
// plant links in shared directories. The name holds the test process's id,
// so tests that run at the same time never meet.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

struct made_user {
    std::string name;
    std::optional<other_user> user;   // none when it could not be made
    std::string why_not;              // then: why, for the skip message
    bool made = false;

    explicit made_user(const std::string& stem = "qneighbour");
    ~made_user();
    made_user(const made_user&) = delete;
    made_user& operator=(const made_user&) = delete;
};

// The two owners of a planted link that the tests of the link rule try: the
// neighbour's link is refused, the BBS user's (the test's own) followed.
struct link_owner_case {
    const char* what;
    uid_t uid;
    gid_t gid;
    bool followed;
};
std::vector<link_owner_case> link_owner_cases(const other_user& neighbour);
