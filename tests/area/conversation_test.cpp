// Conversations with Dr. Brix, driven through whole visits: the caller walks
// to the end of the hall, presses T, says a few lines and leaves again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addon/area/conversation.h"
#include "platform/script.h"
#include "tests/support/visit.h"

namespace {


// The fallback answers as they read once answers_in has taken the quotes off. The wording must
// match to the letter, double blanks included, because is_random_answer compares whole lines. The
// tests accept any one of them, so they don't depend on which one is picked.
const char* const random_lines[] = {
    "Hmmm.... You don't make much sense to me.",
    "No, I know nothing about that.",
    "Very interesting.  Stupid, but still interesting.",
    "Ahhhhh... you don't say....",
    "I have no idea what you're saying to me right now.",
};
// Holds for a complete line only. An answer that lost its end or kept a quote counts as no random
// answer, so the check covers the text as well as the choice.
bool is_random_answer(const std::string& line) {
    for (const char* r : random_lines)
        if (line == r) return true;
    return false;
}

// The trailing blank belongs to the match. answers_in cuts the caller's text at this string, and
// other tests search for it to find where a conversation stands.
const std::string prompt = "Say Something: ";

// The answer lines (quotes removed) printed after each "Say Something:"
// prompt, one list per prompt shown.
std::vector<std::vector<std::string>> answers_in(const std::string& text) {
    // The outer list must stay in step with the prompts, since the tests index it by the number of
    // the line said.
    std::vector<std::vector<std::string>> out;
    std::size_t at = text.find(prompt);
    while (at != std::string::npos) {
        // Searching from at + 1 steps past the prompt just found, otherwise the loop would find
        // the same one again and not end.
        std::size_t next = text.find(prompt, at + 1);
        // The part starts with the prompt itself. For the last prompt it runs to the end of the
        // text, so it also holds the screens shown after the conversation, and a line opening with
        // a quote there would be counted too.
        std::string part = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        std::vector<std::string> lines;
        std::size_t start = 0;
        // A line counts only when CR LF ends it, so unfinished text at the end of a part is
        // dropped. The step in the loop head also runs after continue, which moves start past the
        // CR LF of skipped lines.
        for (std::size_t end; (end = part.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = part.substr(start, end - start);
            // Prompt, blank lines and screen text don't open with a quote, which is what tells an
            // answer line from the rest.
            if (line.empty() || line[0] != '"') continue;
            line.erase(0, 1);
            // The closing quote may be missing. The nuisance answer arrives as a line with an
            // opening quote only, a line that is a lone quote, and a fully quoted line. That gives
            // three entries, the middle one empty.
            if (!line.empty() && line.back() == '"') line.pop_back();
            lines.push_back(line);
        }
        // Added even when nothing was quoted. A silent answer or the empty line that leaves thus
        // gives an empty list, and later answers keep their index.
        out.push_back(lines);
        at = next;
    }
    return out;
}

struct talk_run {
    test_host host;
    std::string text;                                 // caller output, readable
    std::vector<std::vector<std::string>> answers;    // per line said
};

// One visit: greeting key, to the end of the hall, T, then `said` (each a
// line), and unless the visit ends first an empty line and the way out.
// `between` lists indexes after which the caller leaves and talks again.
talk_run talk_visit(const std::vector<std::string>& said, host_options o = remote_caller(),
                    const std::vector<std::size_t>& between = {}) {
    talk_run r{make_test_host(o), {}, {}};
    // The x answers the greeting, two W lead from the hall through the hallway to its end, and T
    // starts the talk. These are single keys, while spoken lines need the "\r" added below.
    for (const char* k : {"x", "W", "W", "T"}) script_caller(k);
    for (std::size_t i = 0; i < said.size(); ++i) {
        script_caller(said[i] + "\r");
        // An index in `between` adds a prompt of its own, so later answers move up by one. With
        // said {"BRISA", "YES"} and between {0} the prompts are BRISA, the empty line, YES and the
        // final empty line, which puts the answer to YES at index 2.
        for (std::size_t b : between)
            if (b == i) {
                script_caller("\r");
                script_caller("T");
            }
    }
    // The empty line ends the talk, R twice walks back to the first hall and * returns to the main
    // floor. The empty line has a prompt too, so a full visit yields one list more than the lines
    // said.
    for (const char* k : {"\r", "R", "R", "*"}) script_caller(k);
    run_visit(r.host);
    r.text = caller_text();
    r.answers = answers_in(r.text);
    return r;
}

// Gives a silent answer a readable value, so that a comparison fails with "(none)" in the message
// instead of reading past the end of an empty list.
std::string first_of(const std::vector<std::string>& lines) { return lines.empty() ? "(none)" : lines[0]; }

// Only the first player is changed. The insult tests use this to see the third answer depend on
// the sex stored for the caller.
host_options with_sex(const std::string& sex) {
    host_options o = remote_caller();
    o.players = demo_players();
    o.players[0].sex = sex;
    return o;
}

}  // namespace

// Each row gets a whole visit on a new host. The insult rows rely on that: they expect the answer
// to a first insult, which a count left over from an earlier row would change.
TEST(conversation, keyword_rows_and_their_first_answer_lines) {
    // Input, first answer line, number of answer lines.
    struct row {
        const char* said;
        const char* first;
        // The count catches an answer that begins correctly but loses or gains lines further down.
        // last_answer_lines checks how the longer ones end.
        int lines;
    } rows[] = {
        {"mirna kevel", "Mirna Kevel?  I wish I had the time to tell you everthing about her, but I", 4},
        {"WHO IS ORIN VOSKAR", "Orin Voskar?  Yes, I know him well.  Dr. Voskar was in charge of the", 4},
        {"DR. VOSKAR", "Orin Voskar?  Yes, I know him well.  Dr. Voskar was in charge of the", 4},
        {"DR VOSKAR", "Orin Voskar?  Yes, I know him well.  Dr. Voskar was in charge of the", 4},
        {"WEAPONS", "Want to know about weapons?  Okay.  It's simple.  The better the weapon", 2},
        {"DEFENSE", "Defenses are very important... more important than the weapon.  It's the", 2},
        {"RUDEVE OFFICE", "You want to know the secret, eh?  Hmmm... okay.  Maybe I shouldn't tell you", 2},
        {"RUDEVES DOOR", "You want to know the secret, eh?  Hmmm... okay.  Maybe I shouldn't tell you", 2},
        {"MORE CLOSET FIGHTS", "Want to get extra closet fights?  I'll be blunt.  Look at the map!", 1},
        {"EXTRA CLOSET FIGHT", "Want to get extra closet fights?  I'll be blunt.  Look at the map!", 1},
        {"TARVASSUS", "...Be careful if you mention that name around Dr. Voskar.  Tarvassus isn't", 7},
        {"CAN I CHEAT", "If you want to cheat, you better figure it out for yourself!  Or at least.", 2},
        {"Halvarin", "Halvarin... Ah, he searches for the meaning of life, and expresses the", 2},
        {"CORVANE", "Corvane... he strives for greatness, conquest, and power.", 1},
        {"MELDRICK", "Meldrick; his brilliance is expressed through his work.", 1},
        {"NURSE BRISA", "Did I hear you mention Nurse Brisa?  Quite a cute one, isn't she?", 1},
        {"FENN", "I don't know much about Nurse Fenn.  I think he's from Seattle.", 1},
        {"HELP ME", "Sorry I can't be much help to you.  My knowledge is very limited.  You'll", 2},
        {"CAFETERIA", "If you don't already, you should get involved in the Cafeteria Chat.  When", 2},
        {"CAFATERIA", "If you don't already, you should get involved in the Cafeteria Chat.  When", 2},
        {"BEDPOST NOTCHES", "Take it slow with the Nurse... one step at a time.", 1},
        {"HOW DO I GET LAID", "Take it slow with the Nurse... one step at a time.", 1},
        {"REVIDOV", "Nurse Revidov...?  Ah, you don't want to know about her.  Nothing special.", 1},
        {"CRAZY BUCKS", "Have you ever looked at a Crazy Buck?  Probably not.  They're really very", 8},
        {"MONEY", "Have you ever looked at a Crazy Buck?  Probably not.  They're really very", 8},
        {"EXPERIENCE", "Build up your experience, then attack the Cafeteria Lady to increase Skill.", 1},
        // Earlier rows win and keywords match inside longer words.
        {"DO YOU HAVE CRAZY BUCKS", "Watch it, chump, or I'll squash you like a bug!", 1},
        {"YOUR IDEA IS STUPID", "Watch it, chump, or I'll squash you like a bug!", 1},
        {"YOUR WEAPON IS STUPID", "Want to know about weapons?  Okay.  It's simple.  The better the weapon", 2},
        {"YOU ARE NUTS", "Watch it, chump, or I'll squash you like a bug!", 1},
        {"  weapon  ", "Want to know about weapons?  Okay.  It's simple.  The better the weapon", 2},
    };
    for (const auto& r : rows) {
        talk_run t = talk_visit({r.said});
        // ASSERT guards the index used below and leaves the whole test on failure, so later rows
        // don't run. The EXPECT checks after it let the remaining rows go on.
        ASSERT_GE(t.answers.size(), 1u) << r.said;
        EXPECT_EQ(first_of(t.answers[0]), r.first) << r.said;
        EXPECT_EQ(static_cast<int>(t.answers[0].size()), r.lines) << r.said;
    }
}

TEST(conversation, unmatched_inputs_get_a_random_answer) {
    // None of these matches a row: the sentinel is not compared with the
    // input, ORIN needs VOSKAR too, "DR " needs its blank, YES and WHO need
    // their window open.
    const char* inputs[] = {"X", "ORIN", "VOSKAR DR", "DRVOSKAR", "YES", "WHO", "I'M SORRY", "HELLO THERE"};
    // "VOSKAR DR" fails because the line ends right after DR, leaving no blank for "DR " to match.
    // "I'M SORRY" is unmatched here because no insult came before it; apology_rules shows the
    // other case.
    for (const char* said : inputs) {
        talk_run t = talk_visit({said});
        ASSERT_GE(t.answers.size(), 1u) << said;
        // Random answers are single lines. The exact size also protects the index in the next
        // check.
        ASSERT_EQ(t.answers[0].size(), 1u) << said;
        EXPECT_TRUE(is_random_answer(t.answers[0][0])) << said << ": " << t.answers[0][0];
    }
}

TEST(conversation, answers_are_quoted_and_the_nuisance_line_breaks_inside_its_quotes) {
    // CORVA is enough for the Corvane answer, since a keyword may be shorter than the name it
    // stands for.
    talk_run t = talk_visit({"CORVA", "BE A NUISANCE"});
    EXPECT_NE(t.text.find("\r\n\"Corvane... he strives for greatness, conquest, and power.\"\r\n"),
              std::string::npos);
    EXPECT_NE(t.text.find("\"Errrr.... when you be a nuisance, ever noticed that it puts you in the mood\r\n"
                          "\"\r\n\"to be a prankster?\"\r\n"),
              std::string::npos);
    // Raw bytes: colour A, quote, colour B, text, colour A, quote, colour B, CR LF.
    std::string raw = script_caller_output();
    const std::string text = "Corvane... he strives for greatness, conquest, and power.";
    // The colours are not assumed but read from the output around the answer. The text serves as
    // the anchor, and the searches go backwards from it to the opening quote and to the escape
    // that starts the colour before that quote.
    std::size_t at = raw.find(text);
    ASSERT_NE(at, std::string::npos);
    std::size_t open_quote = raw.rfind('"', at);
    std::size_t before = raw.rfind('\x1b', open_quote);
    ASSERT_NE(open_quote, std::string::npos);
    ASSERT_NE(before, std::string::npos);
    // Colour A is everything from that escape up to the quote, and colour B everything between the
    // quote and the first letter of the text.
    std::string colour_a = raw.substr(before, open_quote - before);
    std::string colour_b = raw.substr(open_quote + 1, at - open_quote - 1);
    ASSERT_FALSE(colour_b.empty());
    EXPECT_EQ(colour_b[0], '\x1b');
    EXPECT_NE(colour_a, colour_b);
    // The length is the sum of what must follow the text: colour A, one quote, colour B and two
    // bytes for CR LF. Anything extra in between shifts the bytes and fails the comparison.
    EXPECT_EQ(raw.substr(at + text.size(), colour_a.size() + 1 + colour_b.size() + 2),
              colour_a + "\"" + colour_b + "\r\n");
}

TEST(conversation, same_question_same_answer) {
    talk_run t = talk_visit({"HALVARIN", "HALVARIN"});
    ASSERT_GE(t.answers.size(), 2u);
    EXPECT_EQ(t.answers[0], t.answers[1]);
    // Without this, two silent answers would also be equal and the test would pass.
    EXPECT_EQ(t.answers[0].size(), 2u);
}

// Window A is opened by the Brisa answer and lets YES be answered; window B is opened by the YES
// answer and lets WHO be answered. A line that matches no row leaves them as they are, and a line
// that matches one uses them up.
TEST(conversation, follow_up_windows_age) {
    const std::string nurse_yes = "Yes... she's very cute, you're right... but I know of someone even better...";
    const std::string who = "Her name is Mirna Kevel.  She's the most beautiful woman alive.  She's";
    const std::string help = "Sorry I can't be much help to you.  My knowledge is very limited.  You'll";
    // Lines said; for each line, the expected first answer line ("random" for
    // one of the five random answers).
    struct row {
        const char* name;
        std::vector<std::string> said;
        // An empty string leaves that answer unchecked. The rows use it for the opening BRISA
        // line, whose answer is covered by the keyword test.
        std::vector<std::string> first;
    } rows[] = {
        {"yes right after the nurse", {"BRISA", "YES"}, {"", nurse_yes}},
        {"unmatched line keeps window A open", {"BRISA", "HMM", "YES"}, {"", "random", nurse_yes}},
        {"matched line closes window A", {"BRISA", "HELP", "YES"}, {"", help, "random"}},
        {"who after yes", {"BRISA", "YES", "WHO"}, {"", nurse_yes, who}},
        {"unmatched line keeps window B open", {"BRISA", "YES", "HMM", "WHO"}, {"", nurse_yes, "random", who}},
        {"matched line closes window B", {"BRISA", "YES", "HELP", "WHO"}, {"", nurse_yes, help, "random"}},
        {"who answers once", {"BRISA", "YES", "WHO", "WHO"}, {"", nurse_yes, who, "random"}},
        {"yes answers once", {"BRISA", "YES", "YES"}, {"", nurse_yes, "random"}},
        {"nurse and yes in one line is the nurse", {"BRISA YES", "YES"}, {"", nurse_yes}},
        // A matching row ages the windows even when it does not answer.
        {"unanswered who closes window A", {"BRISA", "WHO", "YES"}, {"", "random", "random"}},
        {"unanswered yes closes window B", {"BRISA", "YES", "YES WHO"}, {"", nurse_yes, "random"}},
    };
    for (const auto& r : rows) {
        talk_run t = talk_visit(r.said);
        // At least as many lists as lines said are needed because the loop indexes answers by
        // line. The leaving prompt normally adds one more.
        ASSERT_GE(t.answers.size(), r.said.size()) << r.name;
        for (std::size_t i = 0; i < r.first.size(); ++i) {
            if (r.first[i].empty()) continue;
            std::string got = first_of(t.answers[i]);
            if (r.first[i] == "random")
                EXPECT_TRUE(is_random_answer(got)) << r.name << " #" << i << ": " << got;
            else
                EXPECT_EQ(got, r.first[i]) << r.name << " #" << i;
        }
    }
}

TEST(conversation, windows_carry_over_to_the_next_conversation) {
    // The caller leaves after BRISA and talks again before saying YES. The nurse answer still
    // counts, so neither the empty line nor the new conversation closes window A.
    talk_run t = talk_visit({"BRISA", "YES"}, remote_caller(), {0});
    ASSERT_GE(t.answers.size(), 3u);
    // Prompts: BRISA, the empty line that leaves, then YES in the new talk.
    EXPECT_EQ(first_of(t.answers[2]),
              "Yes... she's very cute, you're right... but I know of someone even better...");
}

TEST(conversation, insults_escalate_by_sex) {
    struct row {
        const char* sex;
        std::vector<std::string> third;   // answer to the third insult
    } rows[] = {
        {"M",
         {"What are you not comprehending?  The part about your butt, or the part",
          "about me kicking it up to your chin?"}},
        {"F", {"Sad to see such a pretty lass as yourself in such a hateful mood. NOW QUIT!"}},
    };
    for (const auto& r : rows) {
        // Four different wordings show that the answer follows from the number of insults so far
        // and not from the words used. Only the third answer differs by sex.
        talk_run t = talk_visit({"YOU SUCK", "YOU IDIOT", "YOU MORON", "YOU ARE DUMB"}, with_sex(r.sex));
        ASSERT_GE(t.answers.size(), 4u) << r.sex;
        EXPECT_EQ(t.answers[0], std::vector<std::string>{"Watch it, chump, or I'll squash you like a bug!"});
        EXPECT_EQ(t.answers[1],
                  std::vector<std::string>{"See this expression on my face... it's WRATH!  Now cut it out!"});
        EXPECT_EQ(t.answers[2], r.third) << r.sex;
        EXPECT_EQ(t.answers[3],
                  std::vector<std::string>{"One more time, you freak... insult me just one more time..."});
        // Four insults are not yet a fight: the visit went on to the way out.
        EXPECT_EQ(t.text.find("THAT DOES IT"), std::string::npos);
        EXPECT_NE(t.text.rfind("End of the Hall"), std::string::npos);
        // The last end-of-hall title stands after the last prompt, which shows that the caller got
        // out by the empty line.
        EXPECT_GT(t.text.rfind("Location: End of the Hall"), t.text.rfind(prompt));
    }
}

TEST(conversation, third_insult_says_nothing_for_another_sex) {
    for (const char* sex : {"?", " "}) {
        talk_run t = talk_visit({"YOU SUCK", "YOU SUCK", "YOU SUCK", "YOU SUCK"}, with_sex(sex));
        ASSERT_GE(t.answers.size(), 4u) << sex;
        // The prompt for the third insult is still shown, so its list exists and is empty.
        EXPECT_TRUE(t.answers[2].empty()) << sex;
        // It still counted: the fourth insult gets the count-3 answer.
        EXPECT_EQ(first_of(t.answers[3]), "One more time, you freak... insult me just one more time...") << sex;
    }
}

TEST(conversation, insult_count_survives_leaving_and_coming_back) {
    // Leaving after index 1 puts the empty line at index 2 and the third insult at index 3. The
    // answer there is the one for a third insult, so the count was not reset by leaving.
    talk_run t = talk_visit({"YOU SUCK", "YOU SUCK", "YOU SUCK"}, remote_caller(), {1});
    // Prompts: two insults, the empty line, the third insult in the new talk.
    ASSERT_GE(t.answers.size(), 4u);
    EXPECT_TRUE(t.answers[2].empty());
    EXPECT_EQ(first_of(t.answers[3]), "What are you not comprehending?  The part about your butt, or the part");
}

// With insults counted, a plain apology that makes up the whole line sets the count back to zero.
// Case and trailing blanks don't matter, but a leading blank or an added word does. The refused
// forms leave the count as it was, and with no insults an apology gets a random answer.
TEST(conversation, apology_rules) {
    const std::string ok = "OK.  You really had me going there.  I thought I was going to get a complex.";
    const std::string hate = "You have so much hate inside you, I can see it very clearly.";
    const std::string insult0 = "Watch it, chump, or I'll squash you like a bug!";
    const std::string insult2 = "What are you not comprehending?  The part about your butt, or the part";
    // Insults before, the apology, its answer ("random" for one of the five),
    // then the answer to one more insult, which shows the count left behind.
    struct row {
        int insults;
        const char* said;
        std::string answer;
        std::string next_insult;
    } rows[] = {
        {2, "I'M SORRY", ok, insult0},
        {2, "i am sorry", ok, insult0},
        {2, "SORRY", ok, insult0},
        {2, "sorry   ", ok, insult0},
        {2, "I'M NOT SORRY", hate, insult2},
        {2, "I'M SORRY FOR NOTHING", hate, insult2},
        {2, " SORRY", "random", insult2},
        {2, "SORRY NOW", "random", insult2},
        {0, "I'M SORRY", "random", insult0},
        {0, "SORRY", "random", insult0},
        {0, "I'M NOT SORRY", "random", insult0},
    };
    for (const auto& r : rows) {
        // With two insults the list is YOU SUCK twice, then the apology at index 2 and the probing
        // insult at index 3. An accepted apology makes index 3 the first-insult answer, a refused
        // one the third-insult answer.
        std::vector<std::string> said(static_cast<std::size_t>(r.insults), "YOU SUCK");
        said.push_back(r.said);
        said.push_back("YOU STUPID");
        talk_run t = talk_visit(said);
        std::size_t n = static_cast<std::size_t>(r.insults);
        ASSERT_GE(t.answers.size(), n + 2) << r.said;
        std::string got = first_of(t.answers[n]);
        if (r.answer == "random")
            EXPECT_TRUE(is_random_answer(got)) << r.insults << " " << r.said << ": " << got;
        else
            EXPECT_EQ(got, r.answer) << r.insults << " " << r.said;
        EXPECT_EQ(first_of(t.answers[n + 1]), r.next_insult) << r.insults << " " << r.said;
    }
}

// The name must be the whole line. Case and trailing blanks are ignored, while a leading blank, a
// shortened name or an extra letter leads to a random answer.
TEST(conversation, player_name_gets_the_patient_files_hint) {
    const std::vector<std::string> hint = {
        "If you want to find out about other patients... why don't you find the way",
        "into Dr. Rudeves office.  I here there are files that might help you."};
    struct row {
        const char* said;
        bool hinted;
    } rows[] = {
        {"Old Tobias", true}, {"PIM", true}, {"pim  ", true}, {"samwise", true},
        {"OLD TOB", false},   {"PIMM", false}, {" PIM", false},
    };
    for (const auto& r : rows) {
        talk_run t = talk_visit({r.said});
        ASSERT_GE(t.answers.size(), 1u) << r.said;
        if (r.hinted) {
            EXPECT_EQ(t.answers[0], hint) << r.said;
        } else {
            ASSERT_EQ(t.answers[0].size(), 1u) << r.said;
            EXPECT_TRUE(is_random_answer(t.answers[0][0])) << r.said;
        }
    }
}

TEST(conversation, blank_line_leaves_to_the_end_of_the_hall) {
    test_host h = make_test_host(remote_caller());
    // Three blanks are heard as an empty line, because trailing blanks are removed before the line
    // is judged.
    for (const char* k : {"x", "W", "W", "T", "   \r", "R", "R", "*"}) script_caller(k);
    run_visit(h);
    std::string text = caller_text();
    std::size_t said = text.find(prompt);
    ASSERT_NE(said, std::string::npos);
    // No second prompt may follow, or the blank line would have been taken as something said.
    EXPECT_EQ(text.find(prompt, said + 1), std::string::npos);
    EXPECT_NE(text.find("Location: Talking to Lorcan Brix"), std::string::npos);
    // The search starts at the prompt because the same title was already shown on the way in.
    EXPECT_NE(text.find("Location: End of the Hall", said), std::string::npos);
    EXPECT_TRUE(answers_in(text)[0].empty());
}

TEST(conversation, fifth_insult_is_the_fight) {
    // An accepted apology in between starts the count again.
    struct row {
        const char* name;
        std::vector<std::string> said;
        bool fight;
    } rows[] = {
        {"five insults", {"YOU SUCK", "YOU SUCK", "YOU SUCK", "YOU SUCK", "YOU SUCK"}, true},
        {"apology in between", {"YOU SUCK", "YOU SUCK", "YOU SUCK", "I'M SORRY", "YOU SUCK", "YOU SUCK"}, false},
    };
    for (const auto& r : rows) {
        test_host h = make_test_host(remote_caller());
        // Taken before the visit, as the reference for the fields that must not change.
        std::string before = player_record_of(h, 1);
        for (const char* k : {"x", "W", "W", "T"}) script_caller(k);
        for (const auto& s : r.said) script_caller(s + "\r");
        // The next key comes a few seconds later, so the time written back
        // differs from the time found: after the beating any key, otherwise
        // the way out.
        std::vector<std::string> rest = r.fight ? std::vector<std::string>{"x"}
                                                : std::vector<std::string>{"\r", "R", "R", "*"};
        // Only the first of these keys is delayed; the others follow at once.
        for (std::size_t i = 0; i < rest.size(); ++i) script_caller(rest[i], i == 0 ? 3 : 0);
        EXPECT_EQ(run_visit(h), 0) << r.name;
        std::string text = caller_text();
        std::string record = player_record_of(h, 1);
        // The checks below cut fields at fixed offsets, so the size has to hold first. Offsets
        // count from zero: column 16 is offset 15.
        ASSERT_EQ(record.size(), 240u) << r.name;
        // Columns: 16-23 money on hand, 59-66 hit points, 87-88 closet fights,
        // 49 (flag 13) the in-area mark.
        EXPECT_EQ(record[48], ' ') << r.name;
        std::string time_left = read_bytes(h.root + "/TimeLeft.0");
        // The delay takes the time from a full 60 minutes to 59 and some seconds.
        EXPECT_EQ(time_left.substr(0, 4), " 59 ") << r.name;
        EXPECT_NE(time_left, time_left_text(60, 0)) << r.name;
        if (r.fight) {
            // The beating is told in brown, without quotes.
            const std::string brown = "\x1b[0;33;40m";
            // Searched in the raw output because the colours don't appear in the readable text.
            // Each of the three lines sets brown again right after its line break.
            EXPECT_NE(script_caller_output().find("\r\n" + brown + " Lorcan is surprisingly agile" ), std::string::npos)
                << r.name;
            EXPECT_NE(script_caller_output().find("\r\n" + brown + " You ponder that,"), std::string::npos) << r.name;
            EXPECT_NE(script_caller_output().find("\r\n" + brown + " reason, you really"), std::string::npos)
                << r.name;
            EXPECT_NE(text.find("\"THAT DOES IT!!!!  I'VE HAD IT WITH YOU!!!\"\r\n\r\n"
                                " Lorcan is surprisingly agile and... yes, quite strong for his age.\r\n"
                                " You ponder that, as he is pounding your face into the wall.  For some\r\n"
                                " reason, you really regret being so rude to him.\r\n\r\n"),
                      std::string::npos)
                << r.name;
            // The changed fields are left-aligned and padded with blanks to their full width, so
            // the comparison also catches digits left over from a longer old value.
            EXPECT_EQ(record.substr(15, 8), "0       ") << r.name;
            EXPECT_EQ(record.substr(58, 8), "1       ") << r.name;
            EXPECT_EQ(record.substr(86, 2), "0 ") << r.name;
            // The visit ends there: no way back to the end of the hall.
            EXPECT_EQ(text.find("Location: End of the Hall", text.find("THAT DOES IT")), std::string::npos)
                << r.name;
            // Everything else in the record is as it was.
            EXPECT_EQ(record.substr(0, 15), before.substr(0, 15)) << r.name;
            // The ranges go around the changed fields: offsets 23 to 34, then 66 to 85, then 88 to
            // the end.
            EXPECT_EQ(record.substr(23, 35 - 23), before.substr(23, 35 - 23)) << r.name;
            EXPECT_EQ(record.substr(66, 86 - 66), before.substr(66, 86 - 66)) << r.name;
            EXPECT_EQ(record.substr(88), before.substr(88)) << r.name;
        } else {
            EXPECT_EQ(text.find("THAT DOES IT"), std::string::npos) << r.name;
            // Insults that don't lead to the fight cost nothing: money, hit points and closet
            // fights keep their old values. This row also has five insults in all, but the apology
            // splits them into three and two.
            EXPECT_EQ(record.substr(15, 8), before.substr(15, 8)) << r.name;
            EXPECT_EQ(record.substr(58, 8), before.substr(58, 8)) << r.name;
            EXPECT_EQ(record.substr(86, 2), before.substr(86, 2)) << r.name;
        }
    }
}

// Letters become capitals and trailing blanks go, while leading blanks stay, which is why " PIM"
// and " SORRY" don't match elsewhere. The byte \x84 passes unchanged; the h after it is no hex
// digit, so the escape ends there.
TEST(conversation, heard_text) {
    struct row {
        const char* typed;
        const char* heard;
    } rows[] = {
        {"hello", "HELLO"}, {"  Mixed Case  ", "  MIXED CASE"}, {"   ", ""}, {"", ""},
        {"i'm \x84h", "I'M \x84H"},
    };
    for (const auto& r : rows) EXPECT_EQ(heard_text(r.typed), r.heard) << r.typed;
}

TEST(conversation, exchange_bytes_and_input_width) {
    const std::string white = "\x1b[1;37;40m", grey = "\x1b[0;37;40m", field = "\x1b[1;37;41m";
    const std::string quote_colour = "\x1b[1;32;40m", text_colour = "\x1b[0;32;40m";
    const std::string weapon = "Want to know about weapons?  Okay.  It's simple.  The better the weapon";
    // The line is cut at 30 characters: a keyword past the cut is not heard.
    struct row {
        std::string said;
        bool weapon_answer;
    } rows[] = {
        {std::string(24, 'Z') + "WEAPON", true},
        {std::string(25, 'Z') + "WEAPON", false},
    };
    // 24 Z and WEAPON make exactly 30 characters and the keyword is heard. With 25 Z the line
    // would be 31 long, the final N is cut, and WEAPO matches nothing.
    for (const auto& r : rows) {
        talk_run t = talk_visit({r.said});
        std::string raw = script_caller_output();
        // Prompt: line break, white text, a red field of 31 with the cursor
        // back at its start.
        EXPECT_NE(raw.find("\r\n" + white + " Say Something: " + field + std::string(31, ' ') +
                           std::string(31, '\b') + "\xde\b"),
                  std::string::npos)
            << r.said;
        // After the input: grey, two line breaks, then the quoted answer.
        std::string after = grey + "\r\n\r\n" + quote_colour + "\"" + text_colour;
        std::size_t at = raw.find(after);
        ASSERT_NE(at, std::string::npos) << r.said;
        // Takes the bytes from just after the opening quote and text colour up to the next CR LF.
        // The closing quote and its two colours are therefore part of the value compared below.
        std::string answer = raw.substr(at + after.size(), raw.find("\r\n", at + after.size()) - at - after.size());
        if (r.weapon_answer)
            EXPECT_EQ(answer, weapon + quote_colour + "\"" + text_colour) << r.said;
        else
            EXPECT_TRUE(is_random_answer(first_of(t.answers[0]))) << r.said << ": " << answer;
    }
}

TEST(conversation, last_answer_lines) {
    // Input and the last line of its answer.
    struct row {
        const char* said;
        const char* last;
    } rows[] = {
        {"MIRNA KEVEL", "I'm sure you don't want to hear about that stuff.  Ask me something else."},
        {"WEAPON", "you get, the better you will attack your enemies."},
        {"DEFENSE", "defense that keeps you alive!"},
        {"RUDEVE OFFICE", "this, but you've got to have one of the numbers in your stats EXACTLY right."},
        {"BE A NUISANCE", "to be a prankster?"},
        {"TARVAS", "if I share his dislike of that Tarvassus creep."},
        {"CHEAT", "figure out what to ask me."},
        {"HALVARIN", "optimism that the meaning is there to find."},
        {"HELP", "just have to keep trying to find out what I know."},
        {"CAFETERIA", "conversations are going on, Krazium is even more fun!"},
    };
    for (const auto& r : rows) {
        talk_run t = talk_visit({r.said});
        ASSERT_GE(t.answers.size(), 1u) << r.said;
        // Calling back() on an empty list is undefined, so a silent answer has to stop the test
        // here.
        ASSERT_FALSE(t.answers[0].empty()) << r.said;
        EXPECT_EQ(t.answers[0].back(), r.last) << r.said;
    }
}
