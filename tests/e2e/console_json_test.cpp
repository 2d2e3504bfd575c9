// quillane-console --list --json against real nodes and hand-made ones:
// every line is one JSON object a strict parser takes, it tells what
// --list tells (field by field), names with control bytes and quotes
// arrive as the glyphs --list shows, and the last visit comes from the
// node's history file, read only where the link rule lets it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_link.h"
#include "platform/text.h"
#include "platform/visit_history.h"
#include "tests/support/console_support.h"
#include "tests/support/e2e_support.h"
#include "tests/support/shown.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace e2e;

// One parsed object: "key" or "outer.inner" to "str:TEXT", "int:N", "null"
// or "object".
using json_fields = std::map<std::string, std::string>;

// Parses every line of `text` with Python's strict JSON reader (no raw
// control character in a string, no duplicate key) and flattens each
// object. `error` is what the parser said when a line was refused.
const char* const flatten_script = R"(
import json, sys
def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key")
    return dict(pairs)
def put(n, path, v):
    if isinstance(v, dict):
        print("%d\t%s\tobject" % (n, path))
        for k, x in v.items():
            put(n, path + "." + k if path else k, x)
    elif v is None:
        print("%d\t%s\tnull" % (n, path))
    elif isinstance(v, bool):
        print("%d\t%s\tbool" % (n, path))
    elif isinstance(v, int):
        print("%d\t%s\tint:%d" % (n, path, v))
    elif isinstance(v, str):
        print("%d\t%s\tstr:%s" % (n, path, v.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")))
    else:
        print("%d\t%s\tother" % (n, path))
lines = open(sys.argv[1], "rb").read().decode("utf-8").split("\n")
if lines[-1] != "":
    sys.exit("the last line has no line feed")
for n, line in enumerate(lines[:-1]):
    obj = json.loads(line, object_pairs_hook=no_duplicates)
    if not isinstance(obj, dict):
        sys.exit("line %d is not an object" % n)
    put(n, "", obj)
)";

std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

bool parse_json_lines(const std::string& text, const std::string& scratch_dir, std::vector<json_fields>& objects,
                      std::string& error) {
    const std::string file = scratch_dir + "json-lines";
    write_bytes(file, text);
    program_result r = run_program({"/usr/bin/env", "PYTHONIOENCODING=utf-8", "python3", "-c", flatten_script, file});
    ::unlink(file.c_str());
    error = r.err;
    if (r.status != 0) return false;
    objects.clear();
    std::size_t at = 0;
    while (at < r.out.size()) {
        std::size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(at, end - at);
        at = end + 1;
        std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        if (tab1 == std::string::npos || tab2 == std::string::npos) return false;
        std::size_t n = std::stoul(line.substr(0, tab1));
        if (n >= objects.size()) objects.resize(n + 1);
        objects[n][line.substr(tab1 + 1, tab2 - tab1 - 1)] = unescaped(line.substr(tab2 + 1));
    }
    return true;
}

bool have_python() { return run_program({"/usr/bin/env", "python3", "-c", "import json"}).status == 0; }

// The number of glyphs of UTF-8 text.
std::size_t glyphs(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string padded(const std::string& text, std::size_t width) {
    std::size_t n = glyphs(text);
    return n >= width ? text : text + std::string(width - n, ' ');
}

std::string str(const json_fields& o, const std::string& key) {
    auto it = o.find(key);
    if (it == o.end() || it->second.rfind("str:", 0) != 0) return "<" + key + " not a string>";
    return it->second.substr(4);
}

// The --list line the object tells of, put together from its fields, up to
// the time left and from there.
std::string list_line_head(const json_fields& o) {
    std::string node = o.count("node") ? o.at("node") : "";
    return str(o, "dir") + "  node " + (node.rfind("int:", 0) == 0 ? node.substr(4) : "?") + "  " +
           padded(str(o, "player"), 16) + "  " + padded(str(o, "caller"), 22) + "  ";
}
std::string list_line_tail(const json_fields& o, const std::string& time_left) {
    return padded(time_left, 9) + "  " + str(o, "location");
}

// A clock text: minutes, a colon, two digits of seconds.
bool clock_text(const std::string& t) {
    std::size_t colon = t.find(':');
    if (colon == std::string::npos || colon == 0 || t.size() != colon + 3) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (i != colon && (t[i] < '0' || t[i] > '9')) return false;
    return true;
}

const char* const top_keys[] = {"dir",      "node", "state", "player", "caller", "time_left", "location",
                                "minutes_in_area", "note", "last_visit"};
const char* const visit_keys[] = {"started", "ended",   "node",  "caller",     "player",     "minutes",  "ending",
                                  "message", "signal", "money", "experience", "hit_points", "trash_can"};

void expect_keys(const json_fields& o) {
    for (const char* key : top_keys) EXPECT_EQ(o.count(key), 1u) << key;
    if (o.count("last_visit") && o.at("last_visit") == "object") {
        for (const char* key : visit_keys) EXPECT_EQ(o.count(std::string("last_visit.") + key), 1u) << key;
    }
}

// Every byte of the output is a glyph's: no control byte but the line feeds.
void expect_no_control_bytes(const std::string& out) {
    for (unsigned char c : out) EXPECT_TRUE(c >= 0x20 || c == '\n') << "byte " << static_cast<int>(c);
    EXPECT_EQ(terminal_hazard(out), "") << testing::PrintToString(out);
}

visit_record sample_visit(int node, const std::string& caller, const std::string& player) {
    visit_record v;
    v.started = "2026-12-24 21:05:00";
    v.ended = "2026-12-24 21:47:09";
    v.node = node;
    v.caller = caller;
    v.player = player;
    v.minutes = 42;
    v.ending = "time-up";
    v.message = 0;
    v.signal = "";
    v.money = 120;
    v.experience = -5;
    v.hit_points = 0;
    v.trash_can = "coins";
    return v;
}

// The object's last visit is `v`, in the printable forms.
void expect_visit(const json_fields& o, const visit_record& v) {
    ASSERT_EQ(o.count("last_visit"), 1u);
    ASSERT_EQ(o.at("last_visit"), "object");
    EXPECT_EQ(str(o, "last_visit.started"), v.started);
    EXPECT_EQ(str(o, "last_visit.ended"), v.ended);
    EXPECT_EQ(o.at("last_visit.node"), "int:" + std::to_string(v.node));
    EXPECT_EQ(str(o, "last_visit.caller"), printable_cp437(v.caller));
    EXPECT_EQ(str(o, "last_visit.player"), printable_cp437(v.player));
    EXPECT_EQ(o.at("last_visit.minutes"), "int:" + std::to_string(v.minutes));
    EXPECT_EQ(str(o, "last_visit.ending"), v.ending);
    EXPECT_EQ(o.at("last_visit.message"), "int:" + std::to_string(v.message));
    EXPECT_EQ(str(o, "last_visit.signal"), v.signal);
    EXPECT_EQ(o.at("last_visit.money"), "int:" + std::to_string(v.money));
    EXPECT_EQ(o.at("last_visit.experience"), "int:" + std::to_string(v.experience));
    EXPECT_EQ(o.at("last_visit.hit_points"), "int:" + std::to_string(v.hit_points));
    EXPECT_EQ(str(o, "last_visit.trash_can"), v.trash_can);
}

class console_json : public door_host {};

// Three real nodes, their names full of control bytes and quotes, one of
// them stopped, and a node of another link version: --list --json gives one
// object per node --list tells of, in its order, each agreeing with --list;
// the stopped node is not answering, and the run ends all the same.
TEST_F(console_json, agrees_with_list_field_by_field) {
    if (!have_python()) GTEST_SKIP() << "python3 is needed to parse the lines";
    const std::string caller = "Eve \"Q\" \\\x1b]2;PWNED\x07\x9b";
    const std::string player = "Mal\x01\"q\\\x7f";
    host_options options;
    options.node = 0;
    options.port = 1;
    options.driver_mode = 1;
    options.caller = caller;
    options.players = demo_players();
    options.players[0].name = player;
    options.namelist = {caller + "~" + player};
    write_host(dir.path, options);
    const std::vector<std::string> node_dirs = {dir.path + "a\"q\\b\x1b[1m/", dir.path + "b-plain/",
                                                dir.path + "c-stopped/"};
    std::vector<caller_line> nodes(node_dirs.size());
    for (std::size_t i = 0; i < node_dirs.size(); ++i) {
        std::filesystem::create_directory(node_dirs[i]);
        for (const char* name : {"KRAZIUM.CFG", "MODEM.CFG", "TimeLeft.0"})
            write_bytes(node_dirs[i] + name, read_bytes(dir.path + name));
        ASSERT_TRUE(nodes[i].start(node_dirs[i], line_kind::pipes));
        ASSERT_TRUE(nodes[i].wait_for(any_key_marker)) << nodes[i].transcript;
        nodes[i].send("\r");
        ASSERT_TRUE(nodes[i].wait_for(prompt_marker)) << nodes[i].transcript;
    }
    // Histories: two visits in the first (the newest shown), one through a
    // link of ours in the stopped node's, none in the second.
    const visit_record older = sample_visit(0, "Old Caller", "Oldie");
    const visit_record newest = sample_visit(0, caller, player);
    write_bytes(node_dirs[0] + history_file_name(0), history_append(history_append("", older), newest));
    const visit_record through_link = sample_visit(0, "Linked \"one\"", "Link");
    write_bytes(node_dirs[2] + "kept-history", history_append("", through_link));
    ASSERT_EQ(::symlink("kept-history", (node_dirs[2] + history_file_name(0)).c_str()), 0);
    // A node of another link version beside them.
    const std::string old_dir = dir.path + "d-old/";
    std::filesystem::create_directory(old_dir);
    node_summary old_summary;
    old_summary.node = 5;
    old_summary.player = "Old Tobias";
    fake_node old;
    ASSERT_TRUE(old.start(old_dir, console_socket_name(5),
                          link_encode_hello(link_hello{99, true}, true) + link_encode_screen(local_screen{}, old_summary),
                          60.0));
    ASSERT_EQ(::kill(nodes[2].pid, SIGSTOP), 0);

    program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", dir.path});
    const double asked = now_seconds();
    program_result json = run_program({QUILLANE_CONSOLE_BIN, "--list", "--json", dir.path});
    const double answered_in = now_seconds() - asked;
    ASSERT_EQ(::kill(nodes[2].pid, SIGCONT), 0);

    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "");
    EXPECT_LT(answered_in, marker_deadline) << "a stopped node held up the list";
    expect_no_control_bytes(json.out);
    std::vector<json_fields> objects;
    std::string error;
    ASSERT_TRUE(parse_json_lines(json.out, dir.path, objects, error)) << error << json.out;
    ASSERT_EQ(objects.size(), 4u) << json.out;
    for (const json_fields& o : objects) expect_keys(o);

    // The nodes that answered are --list's lines, in its order (only the
    // clock may have moved between the two runs); the others carry the line
    // --list writes about them on standard error.
    const std::vector<std::string> list_lines = lines_of(listed.out);
    std::vector<std::string> notes;
    std::size_t in_area = 0;
    for (const json_fields& o : objects) {
        if (str(o, "state") == "in-area") {
            ASSERT_LT(in_area, list_lines.size()) << listed.out;
            const std::string& listed_line = list_lines[in_area++];
            const std::string head = list_line_head(o);
            ASSERT_EQ(listed_line.substr(0, head.size()), head);
            const std::string listed_time = listed_line.substr(head.size(), listed_line.find(' ', head.size()) - head.size());
            EXPECT_TRUE(clock_text(listed_time)) << listed_time;
            EXPECT_TRUE(clock_text(str(o, "time_left"))) << str(o, "time_left");
            EXPECT_EQ(listed_line, head + list_line_tail(o, listed_time));
            EXPECT_EQ(o.at("note"), "null");
        } else {
            notes.push_back(str(o, "note"));
            for (const char* key : {"player", "caller", "time_left", "location", "minutes_in_area"})
                EXPECT_EQ(o.at(key), "null") << key;
        }
    }
    EXPECT_EQ(in_area, list_lines.size());
    EXPECT_EQ(notes, lines_of(listed.err));

    struct row {
        std::string dir, state;
        bool numbered;
    } rows[] = {
        {node_dirs[0], "in-area", true},
        {node_dirs[1], "in-area", true},
        {node_dirs[2], "not-answering", true},
        {old_dir, "other-version", true},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const json_fields& o = objects[i];
        const row& r = rows[i];
        SCOPED_TRACE(r.dir);
        EXPECT_EQ(str(o, "dir"), printable_path(r.dir.substr(0, r.dir.size() - 1)));
        EXPECT_EQ(str(o, "state"), r.state);
        EXPECT_EQ(o.at("node"), r.dir == old_dir ? "int:5" : "int:0");
        if (r.state != "in-area") continue;
        EXPECT_EQ(str(o, "player"), printable_cp437(player));
        EXPECT_EQ(str(o, "caller"), printable_cp437(caller));
        EXPECT_EQ(str(o, "location"), "Hall in the Quillane");
        ASSERT_EQ(o.at("minutes_in_area").rfind("int:", 0), 0u) << o.at("minutes_in_area");
        EXPECT_GE(std::stoi(o.at("minutes_in_area").substr(4)), 0);
    }
    EXPECT_NE(str(objects[1], "player").find("\""), std::string::npos) << "the quote kept as itself";
    expect_visit(objects[0], newest);
    EXPECT_EQ(objects[1].at("last_visit"), "null");
    expect_visit(objects[2], through_link);
    EXPECT_EQ(objects[3].at("last_visit"), "null");

    for (caller_line& node : nodes) {
        node.send("*");
        ASSERT_TRUE(node.wait_exit(marker_deadline)) << node.transcript;
        EXPECT_TRUE(node.exited_with_zero());
    }
}

// The history file as a node directory may hold it, a neighbour's planted
// links among them: only a regular file, reached by no link or by one link
// of root's, ours or the directory owner's to a name without another link,
// is read; anything else is no last visit, at once.
TEST(console_json_history, the_history_is_read_only_where_the_link_rule_lets_it) {
    if (!have_python()) GTEST_SKIP() << "python3 is needed to parse the lines";
    temp_dir root("quillane-e2e");
    ASSERT_FALSE(root.path.empty());
    std::optional<made_user> neighbour;
    if (::geteuid() == 0) neighbour.emplace("jn");
    const std::string history = history_file_name(5);
    const visit_record visit = sample_visit(5, "Lindy \"L\"", "Lin\x1b");
    const std::string text = history_append("", visit);
    struct row {
        const char* what;
        bool read;
        // Lays out the history in the node directory.
        std::function<bool(const std::string& dir)> lay_out;
    } rows[] = {
        {"a regular file", true, [&](const std::string& d) { write_bytes(d + history, text); return true; }},
        {"no file", false, [&](const std::string&) { return true; }},
        {"only the header", false, [&](const std::string& d) { write_bytes(d + history, history_header() + "\n"); return true; }},
        {"a link of ours", true,
         [&](const std::string& d) {
             write_bytes(d + "real", text);
             return ::symlink("real", (d + history).c_str()) == 0;
         }},
        {"a link to a link", false,
         [&](const std::string& d) {
             write_bytes(d + "real", text);
             return ::symlink("real", (d + "hop").c_str()) == 0 && ::symlink("hop", (d + history).c_str()) == 0;
         }},
        {"a link through a linked directory", false,
         [&](const std::string& d) {
             std::filesystem::create_directory(d + "sub");
             write_bytes(d + "sub/real", text);
             return ::symlink("sub", (d + "linked").c_str()) == 0 &&
                    ::symlink("linked/real", (d + history).c_str()) == 0;
         }},
        {"a FIFO", false, [&](const std::string& d) { return ::mkfifo((d + history).c_str(), 0600) == 0; }},
        {"a directory", false, [&](const std::string& d) { return ::mkdir((d + history).c_str(), 0700) == 0; }},
        {"a neighbour's link", false,
         [&](const std::string& d) {
             write_bytes(d + "real", text);
             return neighbour && neighbour->user && ::symlink("real", (d + history).c_str()) == 0 &&
                    ::lchown((d + history).c_str(), neighbour->user->uid, neighbour->user->gid) == 0;
         }},
    };
    std::vector<std::unique_ptr<fake_node>> fakes;
    std::vector<std::string> laid_out;
    node_summary summary;
    summary.node = 5;
    summary.player = "Fake";
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string d = root.path + "n" + std::to_string(i) + "/";
        std::filesystem::create_directory(d);
        if (!rows[i].lay_out(d)) {
            ASSERT_STREQ(rows[i].what, "a neighbour's link") << "could not lay out " << rows[i].what;
            std::cerr << "not run: " << rows[i].what << " (needs root to make another user)\n";
            continue;
        }
        fakes.push_back(std::make_unique<fake_node>());
        ASSERT_TRUE(fakes.back()->start(d, console_socket_name(5),
                                        link_encode_hello(link_hello{}, true) + link_encode_screen(local_screen{}, summary),
                                        60.0));
        laid_out.push_back(rows[i].what);
    }
    program_result json = run_program({QUILLANE_CONSOLE_BIN, "--list", "--json", root.path});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "");
    expect_no_control_bytes(json.out);
    std::vector<json_fields> objects;
    std::string error;
    ASSERT_TRUE(parse_json_lines(json.out, root.path, objects, error)) << error << json.out;
    ASSERT_EQ(objects.size(), laid_out.size()) << json.out;
    for (std::size_t i = 0, o = 0; i < std::size(rows); ++i) {
        if (o >= laid_out.size() || laid_out[o] != rows[i].what) continue;
        SCOPED_TRACE(rows[i].what);
        const json_fields& got = objects[o++];
        expect_keys(got);
        EXPECT_EQ(str(got, "state"), "in-area");
        EXPECT_EQ(got.at("minutes_in_area"), "null") << "the summary had no minutes";
        if (rows[i].read) {
            expect_visit(got, visit);
        } else {
            EXPECT_EQ(got.at("last_visit"), "null");
        }
    }
}

// --json belongs right after --list and wants a DIR as --list does; a DIR
// that is not one is said on standard error, with nothing on standard
// output.
TEST(console_json_usage, json_wants_list_and_a_directory) {
    temp_dir scratch("quillane-e2e");
    ASSERT_FALSE(scratch.path.empty());
    const std::string missing = scratch.path + "missing";
    struct row {
        std::vector<std::string> args;
        int status;
        std::string err;   // what standard error starts with
    } rows[] = {
        {{"--list", "--json"}, 2, "usage: quillane-console"},
        {{"--json", "--list", scratch.path}, 2, "usage: quillane-console"},
        {{"--list", "--json", missing}, 1, "quillane-console: " + missing + ": no such directory\n"},
        {{"--list", "--json", scratch.path}, 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        std::vector<std::string> argv = {QUILLANE_CONSOLE_BIN};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        program_result got = run_program(argv);
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err.substr(0, r.err.size()), r.err) << got.err;
        if (r.err.empty()) {
            EXPECT_EQ(got.err, "");
        }
    }
}

}  // namespace
