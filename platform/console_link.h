// The messages between a running node and the sysop's viewers
// (quillane-console), on the node's console socket. Pure code: the sockets
// are in posix_console_server.cpp and posix_console_viewer.cpp.
//
// Every message, both ways:
//   byte 0      kind
//   bytes 1-4   length of the payload, little-endian, at most link_max_payload
//   bytes 5-    payload
// Kinds:
//   'S'  node -> viewer: the whole local screen and what --list shows
//          bytes 0-3     node number, little-endian, signed
//          byte  4       cursor row (1-25)
//          byte  5       cursor column (1-80)
//          bytes 6-6005  the 2000 cells row by row, 3 bytes each:
//                        CP437 byte, foreground (0-15), background (0-7)
//          then four texts, each one length byte (0-255) and its bytes:
//                        player name, caller name, time left, location
//   'K'  viewer -> node: one key as the local keyboard gives it, one byte
//        or byte 0 and a scan code
// Anything else (another kind, a length over the limit, a payload of the
// wrong form) is a broken link: the other side is dropped.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "platform/screen.h"

constexpr std::size_t link_max_payload = 8192;
constexpr std::size_t link_header_size = 5;
// The name of the console socket in the node's directory.
inline constexpr const char* console_socket_name = ".quillane-console";

struct screen_snapshot {
    node_summary summary;
    screen_cell cells[25][80];
    int row = 1, column = 1;
};

std::string link_encode_screen(const local_screen& s, const node_summary& summary);
std::string link_encode_key(const std::string& key);   // "" for a key that is not one

struct link_message {
    char kind = 0;
    std::string payload;
};

// Messages taken from a byte stream that arrives in pieces of any size.
struct link_reader {
    std::string buffer;
    bool broken = false;
};
void link_feed(link_reader& r, const char* bytes, std::size_t length);
// The next whole message; false when none is complete (or the link broke).
bool link_next(link_reader& r, link_message& message);

bool link_decode_screen(const std::string& payload, screen_snapshot& out);
bool link_decode_key(const std::string& payload, std::string& key);

// What quillane-console shows about a node, as UTF-8 that holds only
// glyphs: one line of --list, and the line under the screen of an attached
// viewer. The node's texts are CP437, the directory a path name.
std::string list_line(const std::string& node_dir, const node_summary& summary);
std::string viewer_footer(const std::string& node_dir, const node_summary& summary);

// Texts that came from a node or a file, made safe for the sysop's terminal:
// nothing in them can move the cursor, retitle the window, ring, or make the
// terminal answer into the sysop's shell.
//
// CP437 text as UTF-8, every byte its glyph: control bytes show as the
// local display shows them (byte 27 as an arrow, 0 as a blank).
std::string printable_cp437(const std::string& text);
// A path name as UTF-8: its bytes as they are where they form UTF-8
// characters that print; control characters (0-31, 127 and the C1 codes
// U+0080-U+009F) and bytes that are not UTF-8 as \xNN.
std::string printable_path(const std::string& path);
// A report line of the add-on (CP437 host texts, path names among them):
// control bytes left out, UTF-8 characters that print kept as they are (a
// path name shows as itself), every other byte its CP437 glyph.
std::string printable_report(const std::string& line);
