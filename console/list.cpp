// quillane-console --list, and the lines the viewer writes about a node
// it asked.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "console/json.h"
#include "console/viewer.h"
#include "platform/console_link.h"
#include "platform/console_viewer.h"

// Looks through directories for running nodes and writes one line or JSON object for each that has
// something to tell, and words the reasons the viewer gives when a node cannot be shown.
// list_nodes turns each DIR into candidates, collects their probes, asks them all in one call,
// then writes and closes them one after another. In the plain form answered nodes go to standard
// output and the rest to standard error. why_not picks the wording from the probe's state, and its
// flag tells listing from attaching.
const char* const viewer_program_name = "quillane-console";

// The newline is joined on first so that the line goes out in one write, and the flush keeps lines
// on the two streams in the order they were said.
void say(FILE* to, const std::string& line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

// Only the directory is made printable here; `what` goes out as given, so a caller that puts a
// name into it converts the name first, as impostor_text does.
std::string line_about(const std::string& dir, const std::string& what) {
    return std::string(viewer_program_name) + ": " + printable_path(dir) + ": " + what;
}

std::string line_about(const probe& p, const std::string& what) {
    if (!p.numbered) return line_about(p.dir, what);
    return std::string(viewer_program_name) + ": node " + std::to_string(p.node) + " in " + printable_path(p.dir) +
           ": " + what;
}

// Each DIR, and the directories directly under it, sorted; `error` says
// why DIR could not be read.
std::vector<std::string> list_candidates(const std::string& dir, std::error_code& error) {
    // DIR itself stays in front and is returned even when it cannot be read, so a caller has to
    // look at `error` and not at an empty result.
    std::vector<std::string> found{dir};
    error.clear();
    std::vector<std::string> below;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        // An error code of its own: an entry whose type cannot be told is left out without making
        // DIR count as unreadable.
        std::error_code type_error;
        if (entry.is_directory(type_error)) below.push_back(entry.path().string());
    }
    // The system gives entries in no set order; sorting makes two runs list the nodes alike.
    std::sort(below.begin(), below.end());
    found.insert(found.end(), below.begin(), below.end());
    return found;
}

namespace {

// The line for a node whose link is of another version.
std::string other_version_line(const probe& p) {
    std::string which = p.version == link_version_unversioned
                            ? "an older one, whose console link has no version"
                            : "console link version " + std::to_string(p.version) + "; this viewer speaks version " +
                                  std::to_string(link_version);
    return line_about(p, "the node runs another version of the add-on (" + which + ")");
}

// An untrusted listener: whose it is, whose the directory is, and how the
// sysop may watch it all the same.
std::string impostor_text(const probe& p) {
    // The same name serves as the reason and as the word to type after --trust.
    std::string listener = user_name(p.listener_uid);
    return "not taken for a node: its listener runs as " + printable_path(listener) + " and the directory belongs to " +
           printable_path(user_name(p.dir_uid)) + "; to watch it, run quillane-console as " +
           printable_path(listener) + ", or with --trust " + printable_path(listener);
}

// Why the node did not serve us.
std::string not_served_text(const probe& p) {
    std::string text = "the node did not let this viewer attach";
    // The count is read only when the node gave one. With 4 viewers the text ends ": 4 viewers
    // watch it already, as many as it serves".
    if (p.refusal_known)
        text += ": " + std::to_string(p.refusal.viewers) + " viewers watch it already, as many as it serves";
    return text;
}

}  // namespace

// With `attaching` set, the one case that gives "" is a node that answered and serves us. Without
// it, refused, not_allowed and no_node give "" as well, which is why json_node_line asks a second
// time with the flag set to fill its note.
std::string why_not(const probe& p, bool attaching) {
    switch (p.now) {
    case probe::state::impostor:
        return attaching ? line_about(p, impostor_text(p)) : line_about(p, "refused: " + impostor_text(p));
    case probe::state::other_version: return other_version_line(p);
    case probe::state::silent: return line_about(p, p.numbered ? "does not answer" : "the node there does not answer");
    case probe::state::not_allowed: return attaching ? line_about(p, "not allowed to attach") : "";
    case probe::state::refused: return attaching ? line_about(p, "the node did not let this viewer attach") : "";
    // A node can answer with its summary and still not serve this viewer: enough for a listing,
    // not for attaching.
    case probe::state::answered: return attaching && !p.served ? line_about(p, not_served_text(p)) : "";
    default: return attaching ? line_about(p.dir, "no node is running there") : "";
    }
}

std::string unreadable_line(const std::string& dir, const std::error_code& error) {
    return line_about(dir, "cannot read the directory: " + error.message());
}


// A directory that fails sets the status to 1 but the others are still listed; a node that does
// not answer leaves the status alone.
int list_nodes(const std::vector<std::string>& dirs, const std::vector<uid_t>& trusted, bool json) {
    int status = 0;
    std::set<std::string> listed;   // a node named twice (a DIR and its parent) shows once
    std::vector<probe> probes;
    for (const std::string& dir : dirs) {
        struct stat st {};
        // Looked at before is_directory so that a directory we may not reach is reported with the
        // system's reason, while a missing one falls through to "no such directory" below.
        if (stat(dir.c_str(), &st) != 0 && errno != ENOENT && errno != ENOTDIR) {
            say(stderr, unreadable_line(dir, std::error_code(errno, std::generic_category())));
            status = 1;
            continue;
        }
        std::error_code error;
        if (!std::filesystem::is_directory(dir, error)) {
            say(stderr, line_about(dir, "no such directory"));
            status = 1;
            continue;
        }
        std::vector<std::string> candidates = list_candidates(dir, error);
        if (error) {
            say(stderr, unreadable_line(dir, error));
            status = 1;
            continue;
        }
        for (const std::string& candidate : candidates) {
            std::error_code canonical_error;
            std::string canonical = std::filesystem::weakly_canonical(candidate, canonical_error).string();
            // The resolved path is the key: given /bbs and /bbs/n1, n1 is met under /bbs first and
            // skipped the second time. When a path cannot be resolved, its spelling stands in.
            if (!listed.insert(canonical_error ? candidate : canonical).second) continue;
            std::vector<probe> found = node_sockets(candidate, error);
            // No `continue` here: sockets found before the error are still asked.
            if (error) {
                say(stderr, unreadable_line(candidate, error));
                status = 1;
            }
            for (probe& p : found) probes.push_back(std::move(p));
        }
    }
    // Asked only after every DIR has been searched, so no node's line comes out before that.
    ask_all(probes, trusted);
    for (probe& p : probes) {
        if (json) {
            // With --json a node that did not answer is an object on standard output too; an empty
            // line means there is nothing to tell.
            if (std::string line = json_node_line(p); !line.empty()) say(stdout, line);
        } else if (p.now == probe::state::answered) {
            say(stdout, list_line(p.dir, p.snapshot.summary));
        } else if (std::string why = why_not(p, false); !why.empty()) {
            say(stderr, why);
        }
        close_probe(p);
    }
    return status;
}

