// The node's visit history, "quillane-visits.N" in the node's directory: one
// line per visit, the newest last, at most history_keep visits. The add-on
// appends a visit at the end of every visit (temp and rename, so the file is
// always whole); quillane-console --board reads it. Pure code: the file is
// read and replaced through the file layer (add-on) or the viewer's own read.
//
// The first line names the fields; every other line is one visit, its
// fields in this order, separated by one TAB:
//   started     when the visit started, local time "YYYY-MM-DD HH:MM:SS"
//   ended       when it ended, the same form
//   node        the node number
//   caller      the caller's name as the BBS gave it (CP437 bytes)
//   player      the game name ("IGM" when none was found)
//   minutes     whole minutes in the area
//   ending      how it ended: one word of the add-on's (left, time-up, ...)
//   message     the error report's message number, 0 for none
//   signal      the signal that ended it (SIGTERM, SIGHUP, ...), "-" for none
//   money       change of the money on hand, signed ("+120", "-5", "0")
//   experience  change of the experience, signed
//   hit_points  change of the hit points, signed
//   trash_can   "-" when the trash can was not dug, else the dig's result word
// In the texts a backslash is written "\\", a TAB "\t", a line feed "\n"
// and a carriage return "\r"; every other byte stands as it is. An empty
// text is written "-" (and "-" reads back as empty).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr std::size_t history_keep = 100;

struct visit_record {
    std::string started, ended;
    int node = 0;
    std::string caller, player;
    long minutes = 0;
    std::string ending;
    int message = 0;
    std::string signal;
    long long money = 0, experience = 0, hit_points = 0;
    std::string trash_can;
};

// "quillane-visits.N".
std::string history_file_name(int node);
// Whether a directory entry's name is a node's history file: true with N
// for exactly "quillane-visits.N" (as history_file_name writes it).
bool history_file_node(const std::string& name, int& node);
// The first line of the file (without its line feed).
std::string history_header();
// One visit as its line (without its line feed), and back. Decoding fails
// on a line that is not of this form (the header among them).
std::string history_encode(const visit_record& visit);
bool history_decode(const std::string& line, visit_record& visit);
// The visits a file's text holds, oldest first; lines that are not visits
// are passed over.
std::vector<visit_record> history_read(const std::string& text);
// The file's new text: the header, the newest history_keep - 1 visits of
// the old text (lines that are not visits left out) and `visit` last.
std::string history_append(const std::string& old_text, const visit_record& visit);
