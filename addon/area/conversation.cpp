// Dr. Brix's conversation engine.
//
// Each exchange reads one line, upper-cases it and scans the keyword table in
// row order. A row matches when its three keywords each occur as a substring
// (independently; one occurrence may serve several keywords). The first
// matching row that answers ends the exchange; responses 20 and 21 answer
// only while their follow-up window is open, so the scan may go on past them.
// Every matching row ages the two windows, answered or not. An input that
// matches no row gets the apology check, the player-name check and finally
// one of five random answers.
#include "addon/area/conversation.h"

#include <string>
#include <vector>

#include "addon/frame/frame.h"
#include "addon/frame/status.h"
#include "addon/hostdata/player.h"
#include "addon/terminal/input.h"
#include "addon/terminal/output.h"
#include "platform/text.h"

// Runs a typed dialogue against a fixed keyword table. run_conversation reads a line, heard_text
// brings it into the form the table expects, and answer_input passes the response number of a
// matching row to give_response, or the line to no_match when no row answered it. The steps share
// their state in talk: insult raises its counter and no_match clears it, while give_response opens
// and closes the two follow-up windows and answer_input ages them after each matching row. The
// insult path can end in fight, which ends the visit and does not come back to the loop.
conversation_state talk;

// Row order matters: earlier rows win (DO YOU HAVE CRAZY BUCKS is an insult).
const keyword_row keyword_table[] = {
    {{"MIRNA", "MIRNA", "KEVEL"}, 1},
    {{"ORIN", "ORIN", "VOSKAR"}, 2},
    {{"VOSKAR", "DR.", "VOSKAR"}, 2},
    {{"VOSKAR", "DR ", "VOSKAR"}, 2},
    {{"WEAPON", "WEAPON", "WEAPON"}, 3},
    {{"DEFENS", "DEFENS", "DEFENS"}, 4},
    {{"RUDEVE", "OFFICE", "OFFICE"}, 5},
    {{"RUDEVE", "DOOR", "DOOR"}, 5},
    {{"MORE", "CLOSET", "FIGHT"}, 6},
    {{"EXTRA", "CLOSET", "FIGHT"}, 6},
    {{"BE", "NUISANCE", "NUISANCE"}, 7},
    {{"YOU", "STUPID", "STUPID"}, 8},
    {{"YOU", "SUCK", "SUCK"}, 8},
    {{"YOU", "IDIOT", "IDIOT"}, 8},
    {{"YOU", "MORON", "MORON"}, 8},
    {{"YOU", "DUMB", "DUMB"}, 8},
    {{"YOU", "CRAZY", "CRAZY"}, 8},
    {{"YOU", "NUTS", "NUTS"}, 8},
    {{"TARVAS", "TARVAS", "TARVAS"}, 9},
    {{"CHEAT", "CHEAT", "CHEAT"}, 10},
    {{"HALVARIN", "HALVARIN", "HALVARIN"}, 11},
    {{"CORVA", "CORVA", "CORVA"}, 12},
    {{"MELDR", "MELDR", "MELDR"}, 13},
    {{"BRISA", "BRISA", "BRISA"}, 14},
    {{"FENN", "FENN", "FENN"}, 15},
    {{"HELP", "HELP", "HELP"}, 16},
    {{"CAFETER", "CAFETER", "CAFETER"}, 17},
    {{"CAFATER", "CAFATER", "CAFATER"}, 17},
    {{"BEDPOST", "NOTCH", "NOTCH"}, 18},
    {{"HOW", "LAID", "LAID"}, 18},
    {{"REVIDOV", "REVIDOV", "REVIDOV"}, 19},
    {{"YES", "YES", "YES"}, 20},
    {{"WHO", "WHO", "WHO"}, 21},
    {{"CRAZY", "BUCKS", "BUCKS"}, 22},
    {{"MONEY", "MONEY", "MONEY"}, 22},
    {{"EXPERIE", "EXPERIE", "EXPERIE"}, 23},
    {{"X", "X", "X"}, 0},
};
// The header declares the table without a size, so code that sees only the header needs this
// count. It is computed from the array, so a new row needs no second edit.
const int keyword_table_rows = static_cast<int>(sizeof keyword_table / sizeof keyword_table[0]);

namespace {

// These responses do more than print fixed lines, so give_response has a case for each. The values
// must stay equal to the response numbers in keyword_table and to the places in answers.
enum : int { insult_response = 8, nurse_response = 14, yes_response = 20, who_response = 21 };

// Answer lines of responses 1 to 23 (index = response number). Response 8
// has its own table below.
const std::vector<std::vector<const char*>> answers = {
    {},
    // 1
    {"Mirna Kevel?  I wish I had the time to tell you everthing about her, but I",
     "don't.  Dr. Voskar knew her better than anybody here ever did.  It's a",
     "sad story, really... when it was over, the poor man was simply crushed.",
     "I'm sure you don't want to hear about that stuff.  Ask me something else."},
    // 2
    {"Orin Voskar?  Yes, I know him well.  Dr. Voskar was in charge of the",
     "whole facility, until she crushed him and he ended up a patient himself.",
     "This place was founded on her inspiration, you know.  Then she walked",
     "out on him, and he hasn't been the same man since."},
    // 3
    {"Want to know about weapons?  Okay.  It's simple.  The better the weapon",
     "you get, the better you will attack your enemies."},
    // 4
    {"Defenses are very important... more important than the weapon.  It's the",
     "defense that keeps you alive!"},
    // 5
    {"You want to know the secret, eh?  Hmmm... okay.  Maybe I shouldn't tell you",
     "this, but you've got to have one of the numbers in your stats EXACTLY right."},
    // 6
    {"Want to get extra closet fights?  I'll be blunt.  Look at the map!"},
    // 7: the first line ends inside its quotes, so its closing quote mark
    // stands alone at the start of the next line.
    {"Errrr.... when you be a nuisance, ever noticed that it puts you in the mood\r\n",
     "to be a prankster?"},
    // 8
    {},
    // 9
    {"...Be careful if you mention that name around Dr. Voskar.  Tarvassus isn't",
     "exactly popular with him.  He did a few things he never should have done.",
     "Worst of all, he turned the woman Dr. Voskar loved against him, and that",
     "is part of why Dr. Voskar went bananas.  Without her he would never have",
     "founded this place.  She helped him build himself a home, and then she",
     "put him in it.  I'm loyal to the old man, so you'll have to forgive me",
     "if I share his dislike of that Tarvassus creep."},
    // 10
    {"If you want to cheat, you better figure it out for yourself!  Or at least.",
     "figure out what to ask me."},
    // 11
    {"Halvarin... Ah, he searches for the meaning of life, and expresses the",
     "optimism that the meaning is there to find."},
    // 12
    {"Corvane... he strives for greatness, conquest, and power."},
    // 13
    {"Meldrick; his brilliance is expressed through his work."},
    // 14
    {"Did I hear you mention Nurse Brisa?  Quite a cute one, isn't she?"},
    // 15
    {"I don't know much about Nurse Fenn.  I think he's from Seattle."},
    // 16
    {"Sorry I can't be much help to you.  My knowledge is very limited.  You'll",
     "just have to keep trying to find out what I know."},
    // 17
    {"If you don't already, you should get involved in the Cafeteria Chat.  When",
     "conversations are going on, Krazium is even more fun!"},
    // 18
    {"Take it slow with the Nurse... one step at a time."},
    // 19
    {"Nurse Revidov...?  Ah, you don't want to know about her.  Nothing special."},
    // 20
    {"Yes... she's very cute, you're right... but I know of someone even better..."},
    // 21
    {"Her name is Mirna Kevel.  She's the most beautiful woman alive.  She's",
     "wonderful, truly, but she is hardly ever around any more, and she is very",
     "much missed.  She's also the one who drove Dr. Voskar insane, you know."},
    // 22
    {"Have you ever looked at a Crazy Buck?  Probably not.  They're really very",
     "strange.  They look just like American bills, except that they're blue,",
     "and where the face should be there's a picture of another Crazy Buck.",
     "The $1 Crazy Buck has an $18 Crazy Buck on it, the $27 has a $103, and",
     "every little bill in the picture has its own little picture on it, too.",
     "The $74 Crazy Buck shows a $1, which in turn shows an $18, and so on,",
     "smaller and smaller, until you can't make anything out at all.  Whoever",
     "designed them was a madman.  Then again, look where you're standing."},
    // 23
    {"Build up your experience, then attack the Cafeteria Lady to increase Skill."},
};

// Insult answers by the insult count before the insult; count 2 depends on
// the player's sex and says nothing for any other value.
const std::vector<std::vector<const char*>> insult_answers = {
    {"Watch it, chump, or I'll squash you like a bug!"},
    {"See this expression on my face... it's WRATH!  Now cut it out!"},
    {},
    {"One more time, you freak... insult me just one more time..."},
};
struct insult_by_sex {
    const char* sex;
    std::vector<const char*> lines;
};
// The sex code is compared exactly with the first character of the player's field, so a lower-case
// "m" finds no entry here.
const insult_by_sex third_insult[] = {
    {"M",
     {"What are you not comprehending?  The part about your butt, or the part",
      "about me kicking it up to your chin?"}},
    {"F", {"Sad to see such a pretty lass as yourself in such a hateful mood. NOW QUIT!"}},
};
// Insults made at counts 0 to 3 get an answer and the fifth, made at count 4, starts the fight.
// The value also bounds the index into insult_answers, so raising it needs more entries there.
const int fight_count = 4;

// no_match draws a number up to 5 for this table, so adding or removing a line means changing that
// draw as well.
const char* const random_answers[] = {
    "Hmmm.... You don't make much sense to me.",
    "No, I know nothing about that.",
    "Very interesting.  Stupid, but still interesting.",
    "Ahhhhh... you don't say....",
    "I have no idea what you're saying to me right now.",
};

const char* const fight_lines[] = {
    "`6 Lorcan is surprisingly agile and... yes, quite strong for his age.",
    "`6 You ponder that, as he is pounding your face into the wall.  For some",
    "`6 reason, you really regret being so rude to him.",
};

// A plain, case-sensitive search that ignores word borders: "WHO" is also found in "WHOLE", and
// "BE" in "MAYBE". The text must already be in upper case.
bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void answer_lines(const std::vector<const char*>& lines) {
    for (const char* line : lines) print_coded(quoted_line(line));
}

// The order of the words does not matter, so "DOOR OF RUDEVE" matches the RUDEVE and DOOR row.
// Rows with fewer than three different words repeat one to fill the places.
bool row_matches(const keyword_row& row, const std::string& said) {
    return has(said, row.keyword[0]) && has(said, row.keyword[1]) && has(said, row.keyword[2]);
}

// Does not come back: the visit ends with the player beaten.
[[noreturn]] void fight() {
    print_coded(quoted_line("THAT DOES IT!!!!  I'VE HAD IT WITH YOU!!!"));
    print_coded(crlf + fight_lines[0] + crlf);
    print_coded(std::string(fight_lines[1]) + crlf);
    print_coded(std::string(fight_lines[2]) + crlf + crlf);
    press_any_key();
    // The losses are written to the record before the visit is closed, since nothing after
    // return_to_host runs. The fields hold text, hence the strings; stashed money is left alone.
    records.player.hit_points = "1";
    records.player.closet_fights = "0";
    records.player.money_on_hand = "0";
    note_visit_end(visit_end::beaten);
    write_time_left();
    return_to_host();
}

void insult() {
    int count = talk.insult_count;
    // fight does not return, so below this line the count is 0 to 3 and is a valid index into
    // insult_answers.
    if (count >= fight_count) fight();
    if (count == 2) {
        // substr from position 0 is valid on an empty field too; it gives an empty string, which
        // equals neither code.
        std::string sex = records.player.sex.substr(0, 1);
        for (const auto& s : third_insult)
            if (sex == s.sex) answer_lines(s.lines);
    } else {
        answer_lines(insult_answers[count]);
    }
    // The count goes up even when the third insult printed nothing, so the next one still moves on
    // to the last warning.
    ++talk.insult_count;
}

// Gives the answer of `response`; false when it has nothing to say (a closed
// follow-up window), so the scan goes on.
bool give_response(int response) {
    switch (response) {
    case insult_response:
        insult();
        return true;
    case yes_response:
        if (talk.window_a <= 0) return false;
        answer_lines(answers[response]);
        // Saying yes uses up the first window and opens the second, which lets WHO be answered
        // next. answer_input ages the new window at once, so it stands at 2 when the exchange
        // ends.
        talk.window_a = 0;
        talk.window_b = 1;
        return true;
    case who_response:
        if (talk.window_b <= 0) return false;
        answer_lines(answers[response]);
        talk.window_b = 0;
        return true;
    case nurse_response:
        answer_lines(answers[response]);
        // Mentioning the nurse again sets the window back to 1, which renews it however old it
        // was.
        talk.window_a = 1;
        return true;
    default:
        answer_lines(answers[response]);
        return true;
    }
}

// A closed window stays 0, 1 becomes 2, and 2 becomes 3 and is closed. A window opened in one
// exchange is aged to 2 there, so it serves the next matching row and closes after it.
void age_window(int& window) {
    if (window > 0 && ++window > 2) window = 0;
}

void no_match(const std::string& said) {
    bool i_am = has(said, "I AM") || has(said, "I'M");
    // Apologies count only after an insult; without one, "I AM SORRY" goes on to the name check
    // and the random answers.
    if (talk.insult_count > 0) {
        // A bare SORRY must be the whole line, while the longer form may have other words around
        // it. NOT is searched as a substring, so "I'M SORRY FOR NOTHING" is taken as a refusal. An
        // accepted apology puts the next insult back at the first warning.
        if ((i_am && has(said, "SORRY") && !has(said, "NOT")) || said == "SORRY") {
            print_coded(quoted_line("OK.  You really had me going there.  I thought I was going to get a complex."));
            talk.insult_count = 0;
            return;
        }
        // A refused apology leaves the insult count as it was, so the next insult carries on from
        // there.
        if (i_am && has(said, "SORRY") && has(said, "NOT")) {
            print_coded(quoted_line("You have so much hate inside you, I can see it very clearly."));
            return;
        }
    }
    // The whole line is looked up as a name, not its separate words; an empty name in the result
    // means nobody was found.
    if (!find_player(said).name.empty()) {
        print_coded(quoted_line("If you want to find out about other patients... why don't you find the way"));
        print_coded(quoted_line("into Dr. Rudeves office.  I here there are files that might help you."));
        return;
    }
    // The draw starts at 1, so one is taken off to reach indexes 0 to 4.
    print_coded(quoted_line(random_answers[random_draw(5) - 1]));
}

}  // namespace

std::string quoted_line(const std::string& line) { return "`0\"`2" + line + "`0\"`2" + crlf; }

// Upper case is what lets typed text match the table. Dropping trailing blanks turns a line of
// blanks into an empty one, which ends the conversation, and lets "SORRY " pass as the bare
// apology.
std::string heard_text(const std::string& typed) {
    return ascii_upper(trim_right_of(typed));
}

void answer_input(const std::string& said) {
    for (int i = 0; i < keyword_table_rows; ++i) {
        const keyword_row& row = keyword_table[i];
        // Only the sentinel's first keyword is looked at; it ends the scan.
        if (std::string(row.keyword[0]) == "X") break;
        if (!row_matches(row, said)) continue;
        // The answer comes before the ageing, so a window at 2 still serves this row.
        bool answered = give_response(row.response);
        // Ageing also follows a row that stayed silent. With window_a closed and window_b at 2,
        // "YES WHO" first hits the YES row, which says nothing but closes window_b, so the WHO row
        // is silent too.
        age_window(talk.window_a);
        age_window(talk.window_b);
        if (answered) return;
    }
    // Reached also when rows matched but none answered, such as a YES with its window closed. An
    // apology that contains an insult, like "SORRY I SAID YOU SUCK", does not get here: its row
    // answers first and counts as another insult.
    no_match(said);
}

void run_conversation() {
    for (;;) {
        print_coded(crlf + "`% Say Something: ");
        show_input_field(31);
        std::string said = heard_text(input_line(30));
        print_coded("`7" + crlf + crlf);
        // This is the normal way out, and it keeps empty text away from answer_input, which
        // expects something to have been said.
        if (said.empty()) return;
        answer_input(said);
    }
}
