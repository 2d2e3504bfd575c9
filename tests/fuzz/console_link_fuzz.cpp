// The node's reading of what a viewer sends, and the viewer's reading of
// what a node sends, fed arbitrary bytes.
//
// The bytes give the same messages and the same broken state in one read or
// a byte at a time; no message is longer than the limit and none comes
// after the link broke; every screen and key that decodes encodes back to
// exactly the message it came from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console_link.h"
#include "tests/support/fuzz_support.h"

namespace {

std::vector<link_message> read_all(const std::string& bytes, std::size_t piece, bool& broken) {
    link_reader r;
    std::vector<link_message> out;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        link_feed(r, bytes.data() + at, std::min(piece, bytes.size() - at));
        link_message m;
        while (link_next(r, m)) {
            FUZZ_CHECK(!r.broken, bytes);
            out.push_back(m);
        }
    }
    broken = r.broken;
    return out;
}

std::string whole(const link_message& m) {
    std::string out(1, static_cast<char>(m.kind));
    const std::size_t n = m.payload.size();
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + m.payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    bool broken_whole = false, broken_bytewise = false;
    std::vector<link_message> at_once = read_all(bytes, bytes.size() + 1, broken_whole);
    std::vector<link_message> bytewise = read_all(bytes, 1, broken_bytewise);
    FUZZ_CHECK(broken_whole == broken_bytewise, bytes);
    FUZZ_CHECK(at_once.size() == bytewise.size(), bytes);
    for (std::size_t i = 0; i < at_once.size() && i < bytewise.size(); ++i) {
        const link_message& m = at_once[i];
        FUZZ_CHECK(m.kind == bytewise[i].kind && m.payload == bytewise[i].payload, bytes);
        FUZZ_CHECK(m.payload.size() <= link_max_payload, bytes);
        FUZZ_CHECK(m.kind == link_kind::hello || m.kind == link_kind::whole_screen || m.kind == link_kind::key ||
                       m.kind == link_kind::refusal,
                   bytes);
        // A hello of a version spoken here encodes back to itself, from
        // either side.
        for (bool from_node : {false, true}) {
            link_hello hello;
            if (m.kind == link_kind::hello && link_decode_hello(m.payload, from_node, hello) &&
                link_version_spoken(hello.version))
                FUZZ_CHECK(link_encode_hello(hello, from_node) == whole(m), bytes);
        }
        screen_snapshot s;
        if (m.kind == link_kind::whole_screen && link_decode_screen(m.payload, s)) {
            local_screen again;
            for (int r = 0; r < 25; ++r)
                for (int c = 0; c < 80; ++c) again.cells[r][c] = s.cells[r][c];
            again.row = s.row;
            again.column = s.column;
            // In the form it came in: version 2's has no minutes.
            bool with_minutes = m.payload.size() == link_encode_screen(again, s.summary).size() - link_header_size;
            FUZZ_CHECK(link_encode_screen(again, s.summary, with_minutes ? link_version : link_version_oldest) ==
                           whole(m),
                       bytes);
        }
        std::string key;
        if (m.kind == link_kind::key && link_decode_key(m.payload, key)) FUZZ_CHECK(link_encode_key(key) == whole(m), bytes);
        link_refusal refusal;
        if (m.kind == link_kind::refusal && link_decode_refusal(m.payload, refusal))
            FUZZ_CHECK(link_encode_refusal(refusal) == whole(m), bytes);
    }
    return 0;
}
