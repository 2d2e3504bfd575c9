// Dr. Brix's conversation engine.
#pragma once

#include <string>

// Lives for the whole visit, so it carries over from one conversation to the
// next; a new run starts it fresh.
struct conversation_state {
    int insult_count = 0;    // survives leaving and re-entering within a visit
    int window_a = 0;        // the nurse was just mentioned: 0 closed, 1 or 2 open
    int window_b = 0;        // the player just said yes: 0 closed, 1 or 2 open
};
extern conversation_state talk;

// One row of the keyword table: it matches when all three keywords occur
// somewhere in the input. The last row is the sentinel ("X", 0).
struct keyword_row {
    const char* keyword[3];
    int response;
};
extern const keyword_row keyword_table[];
extern const int keyword_table_rows;   // rows including the sentinel

// Runs the conversation until the player leaves it.
void run_conversation();

// What was said, as the engine reads it: trailing blanks removed, ASCII
// letters upper-cased; leading blanks stay.
std::string heard_text(const std::string& typed);
// Answers one non-empty input (the keyword scan and the no-match handling).
// May end the visit (the fight).
void answer_input(const std::string& said);
// "`0" quote "`2" + line + "`0" quote "`2" + line break.
std::string quoted_line(const std::string& line);
