// Encoding and decoding of the node <-> viewer messages (console_link.h).
#include "platform/console_link.h"

#include <cstdint>

#include "platform/charset.h"
#include "platform/text.h"

namespace {

// Frames each message as a kind byte, a four-byte length and a payload, and takes such frames
// apart again on the other side. The link_encode_ functions return a whole frame ready to send.
// Received bytes go through link_feed into a link_reader, link_next cuts whole messages out of its
// buffer, and the link_decode_ function for the message's kind then checks the payload. Decoders
// fill their output only when they return true, so each encoder and its decoder must change
// together. The rest maps node numbers to socket names and turns names, paths and report lines
// into text fit for a terminal.
constexpr std::size_t cell_bytes = 25 * 80 * 3;
constexpr std::size_t screen_fixed_bytes = 6 + cell_bytes;

// Low byte first whatever the machine's own order: 258 goes out as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Does no bounds check, so callers must know that four bytes exist at `at`. The step through
// unsigned char keeps a byte such as 0xFF from spreading its sign over the higher bits.
std::uint32_t get_u32(const std::string& in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

void put_text(std::string& out, const std::string& text) {
    // The length travels in one byte, so a longer text loses everything after its 255th byte.
    std::string cut = text.substr(0, 255);
    out += static_cast<char>(cut.size());
    out += cut;
}

bool get_text(const std::string& in, std::size_t& at, std::string& text) {
    if (at >= in.size()) return false;
    std::size_t length = static_cast<unsigned char>(in[at]);
    // The test above guarantees at < in.size(), so this subtraction cannot wrap. `at` moves only
    // on success, to the byte after the text.
    if (in.size() - at - 1 < length) return false;
    text = in.substr(at + 1, length);
    at += 1 + length;
    return true;
}

std::string message(link_kind kind, const std::string& payload) {
    std::string out;
    out.reserve(link_header_size + payload.size());
    out += static_cast<char>(kind);
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
    return out;
}

void put_escape(std::string& out, unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

// The length of the UTF-8 character at `at` when it is a well-formed one of
// two to four bytes (no overlong form, no surrogate, at most U+10FFFF) that
// is not a C1 code; 0 otherwise.
std::size_t printing_utf8_at(const std::string& s, std::size_t at) {
    unsigned char lead = static_cast<unsigned char>(s[at]);
    // C0 and C1 could only begin overlong forms and get 0, as do stray continuation bytes. F5 and
    // above fall into the 3 case here and are refused by the next test.
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > s.size()) return 0;
    // The mask keeps the lead byte's own data bits: five for length 2, four for 3, three for 4. C3
    // A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(s[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Smallest code point that needs each length, indexed by length. E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    static const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code <= 0x9F) return 0;   // C1
    return length;
}

bool known_kind(char kind) {
    for (link_kind k : {link_kind::hello, link_kind::whole_screen, link_kind::key, link_kind::refusal})
        if (kind == static_cast<char>(k)) return true;
    return false;
}

}  // namespace

std::string console_socket_name(int node) { return std::string(console_socket_stem) + "." + std::to_string(node); }

// Inverse of console_socket_name that also accepts the bare stem, reported as node -1 with
// `numbered` false. That flag tells it apart from a real node -1, whose name ends in ".-1". On
// false neither output is touched.
bool console_socket_node(const std::string& name, int& node, bool& numbered) {
    const std::string stem = console_socket_stem;
    if (name == stem) {
        numbered = false;
        node = -1;
        return true;
    }
    if (name.size() <= stem.size() + 1 || name.compare(0, stem.size() + 1, stem + ".") != 0) return false;
    std::string number = name.substr(stem.size() + 1);
    std::size_t digits_at = number[0] == '-' ? 1 : 0;
    if (number.size() == digits_at || number.size() - digits_at > 4) return false;
    for (std::size_t i = digits_at; i < number.size(); ++i)
        if (number[i] < '0' || number[i] > '9') return false;
    // One spelling per node: no leading zero, no "-0".
    if (number[digits_at] == '0' && (number.size() > digits_at + 1 || digits_at == 1)) return false;
    // At most four digits with an optional minus have passed the checks, so stoi can neither throw
    // nor overflow.
    node = std::stoi(number);
    numbered = true;
    return true;
}

std::string link_encode_hello(const link_hello& hello, bool from_node) {
    std::string payload;
    put_u32(payload, hello.version);
    if (from_node) payload += static_cast<char>(hello.served ? 1 : 0);
    return message(link_kind::hello, payload);
}

bool link_decode_hello(const std::string& payload, bool from_node, link_hello& out) {
    if (payload.size() < 4) return false;
    link_hello h;
    h.version = get_u32(payload, 0);
    // A version not spoken here may have another layout, so only its number is read and the result
    // is still true. The caller must check the version before relying on `served`.
    if (!link_version_spoken(h.version)) {
        out = h;
        return true;
    }
    if (payload.size() != (from_node ? 5u : 4u)) return false;
    if (from_node) {
        unsigned char served = static_cast<unsigned char>(payload[4]);
        if (served > 1) return false;
        h.served = served == 1;
    }
    out = h;
    return true;
}

std::string link_encode_screen(const local_screen& s, const node_summary& summary, std::uint32_t version) {
    std::string payload;
    payload.reserve(screen_fixed_bytes + 4 * 40 + 4);
    put_u32(payload, static_cast<std::uint32_t>(summary.node));
    payload += static_cast<char>(s.row);
    payload += static_cast<char>(s.column);
    for (const auto& row : s.cells)
        for (const screen_cell& c : row) {
            payload += static_cast<char>(c.ch);
            // The masks keep colours within 0-15 and 0-7; link_decode_screen refuses the whole
            // screen if one cell is outside them.
            payload += static_cast<char>(c.fg & 15);
            payload += static_cast<char>(c.bg & 7);
        }
    for (const std::string* text : {&summary.player, &summary.caller, &summary.time_left, &summary.location})
        put_text(payload, *text);
    if (version >= 3) put_u32(payload, static_cast<std::uint32_t>(summary.minutes_in_area));
    return message(link_kind::whole_screen, payload);
}

// A key is one byte, or a zero byte followed by a second one. Anything else yields an empty
// string, which is no message at all.
std::string link_encode_key(const std::string& key) {
    bool one_byte = key.size() == 1;
    bool special = key.size() == 2 && key[0] == '\0';
    if (!one_byte && !special) return std::string();
    return message(link_kind::key, key);
}

std::string link_encode_refusal(const link_refusal& refusal) {
    std::string payload(1, static_cast<char>(refusal.reason));
    put_u32(payload, refusal.viewers);
    return message(link_kind::refusal, payload);
}

bool link_decode_refusal(const std::string& payload, link_refusal& out) {
    if (payload.size() != 5 || payload[0] != static_cast<char>(refusal_reason::all_viewers_watch)) return false;
    out.reason = refusal_reason::all_viewers_watch;
    out.viewers = get_u32(payload, 1);
    return true;
}

void link_feed(link_reader& r, const char* bytes, std::size_t length) {
    if (r.broken) return;
    r.buffer.append(bytes, length);
}

// Call repeatedly after each link_feed, since one read may bring several messages or only part of
// one. False means either that more bytes are needed or that the link is over; r.broken tells
// which.
bool link_next(link_reader& r, link_message& m) {
    if (r.broken || r.buffer.size() < link_header_size) return false;
    char kind = r.buffer[0];
    std::size_t length = get_u32(r.buffer, 1);
    // Checked before waiting for the payload, so an oversized length ends the link at once instead
    // of letting the buffer grow towards it.
    if (!known_kind(kind) || length > link_max_payload) {
        // Nothing after a broken header can be trusted: the link is over.
        r.broken = true;
        r.buffer.clear();
        return false;
    }
    if (r.buffer.size() < link_header_size + length) return false;
    m.kind = static_cast<link_kind>(kind);
    m.payload = r.buffer.substr(link_header_size, length);
    r.buffer.erase(0, link_header_size + length);
    return true;
}

bool link_decode_screen(const std::string& payload, screen_snapshot& out) {
    // Covers the position and all 2000 cells, so the reads up to the texts need no further checks.
    if (payload.size() < screen_fixed_bytes) return false;
    screen_snapshot s;
    // Back through int32_t, so a negative node number survives the trip as unsigned.
    s.summary.node = static_cast<int>(static_cast<std::int32_t>(get_u32(payload, 0)));
    s.row = static_cast<unsigned char>(payload[4]);
    s.column = static_cast<unsigned char>(payload[5]);
    if (s.row < 1 || s.row > 25 || s.column < 1 || s.column > 80) return false;
    std::size_t at = 6;
    for (auto& row : s.cells)
        for (screen_cell& c : row) {
            c.ch = static_cast<unsigned char>(payload[at]);
            c.fg = static_cast<unsigned char>(payload[at + 1]);
            c.bg = static_cast<unsigned char>(payload[at + 2]);
            if (c.fg > 15 || c.bg > 7) return false;
            at += 3;
        }
    for (std::string* text : {&s.summary.player, &s.summary.caller, &s.summary.time_left, &s.summary.location})
        if (!get_text(payload, at, *text)) return false;
    // The minutes follow in version 3's form; version 2's ends here.
    if (payload.size() - at == 4) {
        s.summary.minutes_in_area = static_cast<int>(static_cast<std::int32_t>(get_u32(payload, at)));
        at += 4;
    }
    // Leftover bytes other than exactly four for the minutes make the payload invalid.
    if (at != payload.size()) return false;
    out = s;
    return true;
}

bool link_decode_key(const std::string& payload, std::string& key) {
    bool one_byte = payload.size() == 1;
    bool special = payload.size() == 2 && payload[0] == '\0';
    if (!one_byte && !special) return false;
    key = payload;
    return true;
}

// Padding comes before conversion, while each character is still one byte; in UTF-8 a glyph can
// take several, and the columns would no longer line up.
std::string list_line(const std::string& node_dir, const node_summary& summary) {
    return printable_path(node_dir) + "  node " + std::to_string(summary.node) + "  " +
           printable_cp437(pad_to_width(summary.player, 16)) + "  " + printable_cp437(pad_to_width(summary.caller, 22)) +
           "  " + printable_cp437(pad_to_width(summary.time_left, 9)) + "  " + printable_cp437(summary.location);
}

std::string viewer_footer(const std::string& node_dir, const node_summary& summary) {
    return "node " + std::to_string(summary.node) + " in " + printable_path(node_dir) + "  -  Ctrl-] detaches";
}

std::string printable_cp437(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Control bytes go through the table too, unlike in cp437_to_utf8, so they come out as glyphs.
    // The loop variable must be unsigned to index the table.
    for (unsigned char c : text) append_utf8(out, cp437_to_unicode[c]);
    return out;
}

std::string printable_path(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t at = 0; at < path.size();) {
        unsigned char c = static_cast<unsigned char>(path[at]);
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
            ++at;
        } else if (std::size_t length = c >= 0x80 ? printing_utf8_at(path, at) : 0) {
            out.append(path, at, length);
            at += length;
        } else {
            // Only this one byte is escaped and the scan resumes at the next, so a valid character
            // after it is still recognised: 41 FF 42 becomes A\xFFB.
            put_escape(out, c);
            ++at;
        }
    }
    return out;
}

// Accepts lines in UTF-8, CP437 or a mix. Control bytes are dropped; from 128 up, a well-formed
// UTF-8 character is copied as it is, and any other byte is converted from CP437. C2 9B, a C1 code
// in UTF-8, is therefore shown as two CP437 glyphs and never reaches the terminal as a control.
std::string printable_report(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t at = 0; at < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[at]);
        if (c < 32 || c == 127) {
            ++at;
        } else if (c < 127) {
            out += static_cast<char>(c);
            ++at;
        } else if (std::size_t length = printing_utf8_at(line, at)) {
            out.append(line, at, length);
            at += length;
        } else {
            append_utf8(out, cp437_to_unicode[c]);
            ++at;
        }
    }
    return out;
}
