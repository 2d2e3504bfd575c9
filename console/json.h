// quillane-console --list --json: what --list tells of a node, as one JSON
// object on one line, for monitoring scripts.
#pragma once

#include <string>

#include "platform/console_viewer.h"

// The object for a node a probe asked (its state, what it answered, the
// last visit of its history file), or "" for a probe --list says nothing
// of (no node there).
std::string json_node_line(const probe& p);
// A text already made printable (UTF-8 of glyphs) as a JSON string: quotes,
// backslashes and anything below U+0020 escaped.
std::string json_string(const std::string& printable);
