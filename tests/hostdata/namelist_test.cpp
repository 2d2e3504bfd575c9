// The name list: game name of a line, the start-up lookup of the caller, and
// the partial-name search with its questions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addon/hostdata/name_search.h"
#include "addon/hostdata/namelist.h"
#include "addon/hostdata/player.h"
#include "platform/platform.h"
#include "tests/support/hostdata_fixture.h"
#include "tests/support/visit.h"

namespace {


// The names in the "Do you mean" questions, in the order asked.
std::vector<std::string> offers_in(const std::string& shown) {
    // The fixed head and tail of the question bracket each name. The search goes on one character
    // past the last head found, so a question is counted once and the names keep the order they
    // were asked in.
    const std::string ask = "  Do you mean ", tail = " (Y/N)? ";
    std::vector<std::string> names;
    for (std::size_t at = shown.find(ask); at != std::string::npos; at = shown.find(ask, at + 1)) {
        std::size_t start = at + ask.size(), end = shown.find(tail, start);
        // A question with no tail is not counted. Without this test the length would be taken from
        // npos and the rest of the text would pass for a name.
        if (end == std::string::npos) break;
        names.push_back(shown.substr(start, end - start));
    }
    return names;
}

}  // namespace

TEST(name_list_line, game_name_of_a_line) {
    // An empty result has two sources here, a line with no ~ and a line with nothing behind it.
    // The start-up lookup does tell them apart: it throws on the first and returns an empty name
    // for the second.
    struct row {
        const char* line;
        const char* game;
    } rows[] = {
        {"Sam Sysop   ~  Sam", "Sam"},
        {"a~b~c", "b~c"},                                     // only the first ~ divides
        {"x~ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},        // 20 characters: the first 15
        {"x~   ABCDEFGHIJKLMNOPQ   ", "ABCDEFGHIJKLMNO"},     // trimmed before it is cut
        {"no divider", ""},
        {"", ""},
        {"x~", ""},
        {"~Lone", "Lone"},
        {"Bob~`!Ace`2 High", "`!Ace`2 High"},                 // colour codes kept
    };
    for (const auto& r : rows) EXPECT_EQ(game_name_of_line(r.line), r.game) << r.line;
}

class name_list : public hostdata_test {
protected:
    // An empty string in `lines` stands for an empty line of the file, which the row "empty line
    // first" depends on.
    void names(const std::vector<std::string>& lines) { put("NAMELIST.DAT", crlf_lines(lines)); }
};

TEST_F(name_list, start_up_lookup) {
    std::vector<std::string> many;
    for (int i = 0; i < 1200; ++i) many.push_back("Caller " + std::to_string(i) + "~Player " + std::to_string(i));
    many.push_back("Late Comer~Last One");
    // The lookup stops at the first line whose caller matches. That is why the bad line behind
    // "Sam~One" does no harm, and why "Sam~" gives an empty name although "Sam~Later" follows. "A
    // Very Long Game Name" loses all after its 15th character and ends in "Gam".
    struct row {
        const char* name;
        std::vector<std::string> lines;
        std::string caller, game;
    } rows[] = {
        {"spaces around the divider", {"Other~Someone", "Sam Sysop   ~  Sammy"}, "Sam Sysop", "Sammy"},
        {"case differs", {"SAM SYSOP~Sammy"}, "sam sysop", "Sammy"},
        {"first match wins", {"Sam~One", "sam~Two"}, "Sam", "One"},
        {"bad line after the match", {"Sam~One", "no divider", ""}, "Sam", "One"},
        {"no match", {"Ann~Annie", "Bob~Bobby"}, "Sam", ""},
        {"matching line with no game name", {"Sam~", "Sam~Later"}, "Sam", ""},
        {"more than 999 lines", many, "late comer", "Last One"},
        {"name cut to its column", {"Sam~A Very Long Game Name"}, "Sam", "A Very Long Gam"},
        {"commas are ordinary", {"Doe, Jane~Jane, Queen"}, "Doe, Jane", "Jane, Queen"},
    };
    for (const auto& r : rows) {
        // The visit at the end of a row runs on a host with a data directory of its own, so each
        // row first points the lookup at the fixture's directory again.
        host_files.data_dir = dir;
        names(r.lines);
        EXPECT_EQ(lookup_game_name(r.caller), r.game) << r.name;
        // A fault after the lookup gets the general report, never the name
        // list's: a visit of this caller whose player file is gone. Without a
        // game name the visit ends before, with no report. (MODEM.CFG holds
        // the caller's name as an item, which a comma ends.)
        if (std::string(r.caller).find(',') != std::string::npos) continue;
        host_options o = remote_caller();
        o.caller = r.caller;
        o.namelist = r.lines;
        test_host h = make_test_host(o);
        std::filesystem::remove(h.data + "PLAYERS.DAT");
        run_visit(h);
        EXPECT_EQ(sysop_got(visible_text(demo_messages().at(226))), !r.game.empty()) << r.name << "\n" << screen_dump();
        EXPECT_EQ(sysop_got("Possible: Unknown."), !r.game.empty()) << r.name;
        // Message 227 is the report start_up_lookup_errors expects for a name list that fails, so
        // it must not appear for a fault that comes later.
        EXPECT_FALSE(sysop_got(visible_text(demo_messages().at(227)))) << r.name;
    }
}

TEST_F(name_list, start_up_lookup_errors) {
    // The bad lines stand before Sam's. Ann does not match, so the lookup reads on, meets the line
    // with no divider and throws before it gets to "Sam~Sammy". A missing file throws too and is
    // not taken for "no match".
    struct row {
        const char* name;
        bool present;
        std::vector<std::string> lines;
    } rows[] = {
        {"missing", false, {}},
        {"line without divider first", true, {"Ann~Annie", "no divider", "Sam~Sammy"}},
        {"empty line first", true, {"", "Sam~Sammy"}},
    };
    for (const auto& r : rows) {
        host_files.data_dir = dir;
        // The list of the row before must not stand in for this one. Removing a file that is not
        // there is no error for std::filesystem.
        std::filesystem::remove(dir + "NAMELIST.DAT");
        if (r.present) names(r.lines);
        EXPECT_THROW(lookup_game_name("Sam"), run_time_error) << r.name;
        // At start-up the sysop is told it is the name list.
        host_options o = remote_caller();
        o.caller = "Sam";
        o.namelist = r.lines;
        test_host h = make_test_host(o);
        // The list is written or removed after the host is made, so the visit meets exactly this
        // row's file.
        if (r.present) write_bytes(h.data + "NAMELIST.DAT", crlf_lines(r.lines));
        else std::filesystem::remove(h.data + "NAMELIST.DAT");
        run_visit(h);
        EXPECT_TRUE(sysop_got(visible_text(demo_messages().at(227)))) << r.name << "\n" << screen_dump();
        EXPECT_TRUE(sysop_got("Possible: Unknown.")) << r.name << "\n" << screen_dump();
        EXPECT_FALSE(sysop_got(visible_text(demo_messages().at(226)))) << r.name;
    }
}

class partial_search : public name_list {
protected:
    void SetUp() override {
        // The base set-up comes first because put() below needs the fixture's directory. The port
        // must be open before a search, which sends its questions to the caller and reads the
        // answers.
        name_list::SetUp();
        port_config remote;
        remote.port = 1;
        remote.driver_mode = 1;
        ASSERT_TRUE(port_open(remote));
        run.port_open = true;
        std::vector<host_player> ps;
        for (const char* n : {"`!Ze`$bra", "ZEBU", "Alpha", "zelda"}) {
            host_player p;
            p.name = n;
            ps.push_back(p);
        }
        std::string file;
        // The records stand back to back in the order of `ps`, with nothing between them.
        for (const auto& p : ps) file += player_record_bytes(p);
        put("PLAYERS.DAT", file);
        // Zed has no player record; the Cy line holds two items.
        names({"Bob~`!Ze`$bra", "Al~Zed", "Cy~ZEBU,Di~zelda", "Ed~Alpha", "no divider ze"});
    }
    // The port is closed before the base class clears up, the reverse of the order in SetUp.
    void TearDown() override {
        port_close();
        name_list::TearDown();
    }
};

TEST_F(partial_search, offers_every_match_in_file_order) {
    // The part is looked for anywhere in the visible name, in any case: "eb" finds Zebra and ZEBU,
    // and "zeb" matches across the `$ in `!Ze`$bra. The result still carries the codes. Refusing
    // all for "Z" walks the whole list: Zed is passed over for want of a record, the Cy line gives
    // two offers, and "no divider ze" gives neither an offer nor an error.
    struct row {
        const char* name;
        const char* part;
        std::vector<std::string> answers;
        std::string result;
        std::vector<std::string> offered;
    } rows[] = {
        {"first accepted", "ze", {"y"}, "`!Ze`$bra", {"Zebra"}},
        {"no, then yes", "ZE", {"N", "Y"}, "ZEBU", {"Zebra", "ZEBU"}},
        {"Enter accepts", "eb", {"n", "\r"}, "ZEBU", {"Zebra", "ZEBU"}},
        {"across a colour code", "zeb", {"Y"}, "`!Ze`$bra", {"Zebra"}},
        {"all refused", "Z", {"N", "N", "N"}, "", {"Zebra", "ZEBU", "zelda"}},
        {"only match has no record", "zed", {}, "", {}},
        {"no match at all", "qqq", {}, "", {}},
        {"keys other than Y, N, Enter are ignored", "alp", {"x", "7", "Y"}, "Alpha", {"Alpha"}},
    };
    for (const auto& r : rows) {
        // The rows share one port, so questions left from the row before would be counted in this
        // one. The answers are queued ahead of the search that reads them.
        script_clear_caller_output();
        for (const auto& a : r.answers) script_caller(a);
        EXPECT_EQ(find_player_by_part(r.part).game_name, r.result) << r.name;
        std::string shown = caller_text();
        EXPECT_EQ(offers_in(shown), r.offered) << r.name;
        if (r.offered.empty()) {
            EXPECT_EQ(shown, "\r\n") << r.name;  // no question, just the line end
        } else if (r.result.empty()) {
            // With fewer than four characters the start of the substr below would wrap round, so
            // the length is made sure of first.
            ASSERT_GE(shown.size(), 4u) << r.name;
            EXPECT_EQ(shown.substr(shown.size() - 4), "\r\n\r\n") << r.name;  // last answer's, then its own
        }
    }
}

TEST_F(partial_search, the_question_carries_the_name_with_its_colours) {
    script_caller("Y");
    ASSERT_EQ(find_player_by_part("BRA").game_name, "`!Ze`$bra");
    // The raw output is searched for backquotes, and the caller's plain text for the name as it
    // reads without colours.
    std::string sent = script_caller_output();
    // The name's own colour codes are turned into colours, not shown.
    EXPECT_EQ(count_of(sent, "`"), 0);
    EXPECT_EQ(count_of(caller_text(), "Do you mean Zebra (Y/N)? "), 1);
}

TEST_F(partial_search, missing_name_list_is_a_run_time_error) {
    // SetUp has written the list, so it is taken away here. The search must throw, not return the
    // empty name it gives when nothing matches.
    std::filesystem::remove(dir + "NAMELIST.DAT");
    EXPECT_THROW(find_player_by_part("ze"), run_time_error);
}
