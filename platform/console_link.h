// The messages between a running node and the sysop's viewers
// (quillane-console), on the node's console socket. Pure code: the sockets
// are in posix_console_server.cpp and posix_console_viewer.cpp.
//
// Every message, both ways, in every version of the link:
//   byte 0      kind
//   bytes 1-4   length of the payload, little-endian, at most link_max_payload
//   bytes 5-    payload
// The first message each way is a hello whose payload starts with the
// link version (4 bytes, little-endian); that much never changes, so a
// viewer and a node of different versions can always tell each other
// apart. The first link (version 1) had no hello: its node's first message
// is a screen.
//
// Versions 2 and 3 are both spoken (packages are upgraded under running
// nodes): they differ only in the screen, which version 3 ends with the
// minutes in the area. The viewer's hello goes first, in the version it
// speaks; a node of version 3 answers with a hello of that version and
// sends its screens in that version's form. A node of version 2 sends its
// hello and a screen at once and lets go a viewer whose hello is not of
// version 2, so a viewer told version 2 asks again in version 2.
// Kinds (link_kind):
//   hello   both ways, first: bytes 0-3 the link version
//           node -> viewer: byte 4 1 when this viewer is served, 0 when
//           the node already has all the viewers it serves (it then sends
//           one screen and closes)
//   whole_screen  node -> viewer: the whole local screen and what --list shows
//          bytes 0-3     node number, little-endian, signed
//          byte  4       cursor row (1-25)
//          byte  5       cursor column (1-80)
//          bytes 6-6005  the 2000 cells row by row, 3 bytes each:
//                        CP437 byte, foreground (0-15), background (0-7)
//          then four texts, each one length byte (0-255) and its bytes:
//                        player name, caller name, time left, location
//          then, from version 3 on, 4 bytes, little-endian, signed: the
//                        whole minutes the caller has been in the area,
//                        -1 when not known. A screen without them (version
//                        2's form) reads as minutes not known.
//   key     viewer -> node: one key as the local keyboard gives it, one
//           byte or byte 0 and a scan code
//   refusal node -> viewer, after the screen that follows a hello with
//           byte 4 0: why this viewer is not served.
//           byte  0     the reason: 1 the node serves as many viewers as it
//                       can and they all watch
//           bytes 1-4   how many viewers it serves now, little-endian
//           A viewer that knows no refusal has stopped reading at the
//           screen, so nodes send it to viewers of this version as well.
//           A node that serves all the viewers it can answers at once, in
//           the version of the viewer's hello when that has come already,
//           else in version 2's form, which every viewer reads.
// Anything else (another kind, a length over the limit, a payload of the
// wrong form, a first message that is not a hello of a version spoken here)
// is a broken link: the other side is dropped (a node first tells a viewer
// of a version it does not know its own hello).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/screen.h"

constexpr std::uint32_t link_version = 3;
// The oldest version still spoken, both ways.
constexpr std::uint32_t link_version_oldest = 2;
// Whether `version` is one this side speaks.
constexpr bool link_version_spoken(std::uint32_t version) {
    return version >= link_version_oldest && version <= link_version;
}
// What a node of the first link sent in place of a hello: no version at all.
constexpr std::uint32_t link_version_unversioned = 1;
constexpr std::size_t link_max_payload = 8192;
constexpr std::size_t link_header_size = 5;
// The console socket of node N in the node's directory is
// ".quillane-console.N", so nodes that share a directory each have one. The
// first link's nodes used the bare stem.
inline constexpr const char* console_socket_stem = ".quillane-console";
std::string console_socket_name(int node);
// Whether a directory entry's name is a node's console socket: true with the
// node number for ".quillane-console.N", true with `numbered` false for the
// first link's bare stem; false for anything else (a socket being set up
// among them).
bool console_socket_node(const std::string& name, int& node, bool& numbered);

struct screen_snapshot {
    node_summary summary;
    screen_cell cells[25][80];
    int row = 1, column = 1;
};

// The byte each kind is on the wire.
enum class link_kind : char { hello = 'H', whole_screen = 'S', key = 'K', refusal = 'R' };

struct link_hello {
    std::uint32_t version = link_version;
    bool served = true;   // node -> viewer only
};

std::string link_encode_hello(const link_hello& hello, bool from_node);
// The screen in the form of link version `version` (a spoken one).
std::string link_encode_screen(const local_screen& s, const node_summary& summary,
                               std::uint32_t version = link_version);
std::string link_encode_key(const std::string& key);   // "" for a key that is not one

enum class refusal_reason : unsigned char { all_viewers_watch = 1 };
struct link_refusal {
    refusal_reason reason = refusal_reason::all_viewers_watch;
    std::uint32_t viewers = 0;
};
std::string link_encode_refusal(const link_refusal& refusal);

struct link_message {
    link_kind kind = link_kind::hello;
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

// A hello of any version gives its version; the rest is read only for the
// versions spoken here (false when it is not of the form they give it).
bool link_decode_hello(const std::string& payload, bool from_node, link_hello& out);
// A screen of either spoken form; without the minutes they are -1.
bool link_decode_screen(const std::string& payload, screen_snapshot& out);
bool link_decode_key(const std::string& payload, std::string& key);
bool link_decode_refusal(const std::string& payload, link_refusal& out);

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
