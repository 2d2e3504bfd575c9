// quillane-console --list --json: one JSON object per node, on one line:
//   {"dir":..., "node":N, "state":..., "player":..., "caller":...,
//    "time_left":..., "location":..., "minutes_in_area":N, "note":...,
//    "last_visit":{...}}
// state is "in-area" for a node that answered, else "not-answering",
// "other-version", "impostor", "refused" or "not-allowed"; the fields a
// node that did not answer cannot give are null, and note is the line
// --list writes about it on standard error (null for a node that answered).
// last_visit is the newest visit of the node's history file, its fields
// named as in the file's header, or null when there is none to read.
//
// Every text is the printable form --list shows, so nothing a node or a
// file holds reaches a script as a control byte.
#include "console/json.h"

#include <string>
#include <vector>

#include "console/viewer.h"
#include "platform/console_link.h"
#include "platform/visit_history.h"

namespace {

// A key and its value, already in JSON.
struct json_member {
    const char* key;
    std::string value;
};

std::string json_object(const std::vector<json_member>& members) {
    std::string out = "{";
    for (const json_member& m : members) {
        if (out.size() > 1) out += ",";
        out += json_string(m.key) + ":" + m.value;
    }
    return out + "}";
}

std::string json_text(const std::string& cp437) { return json_string(printable_cp437(cp437)); }

std::string json_number(long long n) { return std::to_string(n); }

const char* const json_null = "null";

std::string json_visit(const visit_record& v) {
    return json_object({
        {"started", json_text(v.started)},
        {"ended", json_text(v.ended)},
        {"node", json_number(v.node)},
        {"caller", json_text(v.caller)},
        {"player", json_text(v.player)},
        {"minutes", json_number(v.minutes)},
        {"ending", json_text(v.ending)},
        {"message", json_number(v.message)},
        {"signal", json_text(v.signal)},
        {"money", json_number(v.money)},
        {"experience", json_number(v.experience)},
        {"hit_points", json_number(v.hit_points)},
        {"trash_can", json_text(v.trash_can)},
    });
}

// The state word of a probe --list tells of; "" for one it says nothing of.
const char* state_word(const probe& p) {
    switch (p.now) {
    case probe::state::answered: return "in-area";
    case probe::state::silent: return "not-answering";
    case probe::state::other_version: return "other-version";
    case probe::state::impostor: return "impostor";
    case probe::state::refused: return "refused";
    case probe::state::not_allowed: return "not-allowed";
    default: return "";
    }
}

}  // namespace

std::string json_string(const std::string& printable) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : printable) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_node_line(const probe& p) {
    const std::string state = state_word(p);
    if (state.empty()) return "";
    const bool answered = p.now == probe::state::answered;
    const node_summary& s = p.snapshot.summary;
    std::string note = json_null;
    if (!answered) {
        std::string why = why_not(p, false);
        if (why.empty()) why = why_not(p, true);
        note = json_string(why);
    }
    visit_record visit;
    std::string text;
    std::vector<visit_record> visits;
    if (p.numbered && read_history_file(p.dir, p.node, text)) visits = history_read(text);
    const bool visited = !visits.empty();
    if (visited) visit = visits.back();
    return json_object({
        {"dir", json_string(printable_path(p.dir))},
        {"node", answered ? json_number(s.node) : p.numbered ? json_number(p.node) : json_null},
        {"state", json_string(state)},
        {"player", answered ? json_text(s.player) : json_null},
        {"caller", answered ? json_text(s.caller) : json_null},
        {"time_left", answered ? json_text(s.time_left) : json_null},
        {"location", answered ? json_text(s.location) : json_null},
        {"minutes_in_area", answered && s.minutes_in_area >= 0 ? json_number(s.minutes_in_area) : json_null},
        {"note", note},
        {"last_visit", visited ? json_visit(visit) : json_null},
    });
}
