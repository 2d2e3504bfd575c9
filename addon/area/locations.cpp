// The six locations: title names, description blocks, menus and key lists.
#include "addon/area/locations.h"

#include <string>
#include <vector>

#include "addon/area/conversation.h"
#include "addon/frame/messages.h"
#include "addon/frame/frame.h"
#include "addon/frame/status.h"
#include "addon/terminal/output.h"

// Keeps the screens of the area in one table and prints them from it. show_location finds the row,
// records the title in run and the menu keys in area, and prints heading, description and menu;
// the command prompt later reads area.key_list to show the choices and pick the default. The
// conversation is the exception: it runs to its end inside show_location, which then goes on with
// the end of the hall. Callers therefore have to continue from the returned location, not from the
// one they asked for.
area_state area;

namespace {

// Kept apart from the table because show_location adds it to each menu except the trash can's.
const std::string relist_item = "`2  (`$?`2)`6Re-List Options";

// "{nurse}" in a description line stands for the nurse's name.
struct location_screen {
    location where;                  // the row is found by this, not by its place
    const char* title;
    std::vector<const char*> description;
    const char* key_list;            // nullptr: no menu (the conversation)
    std::vector<const char*> menu;   // each followed by a line break ...
    bool last_menu_line_open;        // ... except the last, when this is set
};

// The last key of each list is what Enter runs, and here it is a way back: "WBAR" makes R the
// default in the hallway. The letters must agree with the command table behind the prompt, or a
// key would be offered there and then not be recognised.
const location_screen locations[] = {
    {location::hall,
     "Hall in the Quillane",
     {"`3 The elevator made a very jagged trip to end up here, at a hall in the",
      "`3 Quillane, the strangest wing of the whole institution.  Nothing up here",
      "`3 is like the floors below; the place feels different, and very weird.",
      "`3 A few nuts roam the hallway, muttering to the walls as they shuffle by.",
      "`3 A sign on the wall points to the left, along a long and winding hallway."},
     "WD*",
     {"`2  (`$W`2)`6alk to the west         `2  (`$*`2)`6Return to the Main Floor",
      "`2  (`$D`2)`6ig into the trash can   "},
     true},
    {location::hallway,
     "Somewhere in the Hall",
     {"`3 You are amazed at the amount of turns and curves and slopes and inclines",
      "`3 in this hallway.  The colour of the carpet changes every few meters, from",
      "`3 purple to orange to a green you would rather not describe.  One stretch",
      "`3 is lined with windows, and in another, wild-eyed women play dominoes.",
      "`3 Nurse {nurse} is trying to maintain order as several freaks run",
      "`3 around flapping their arms, being a nuisance to anybody nearby."},
     "WBAR",
     {"`2  (`$R`2)`6eturn to the east       `2  (`$W`2)`6alk to the west",
      "`2  (`$B`2)`6e a nuisance, too       `2  (`$A`2)`6sk about `@C`!O`$L`$O`0R`%S"},
     false},
    {location::end_of_hall,
     "End of the Hall",
     {"`3 You have reached the end of the hallway.  A door with a sign which reads",
      "`3 Doctor Rudeve's Office `3is at the end.  While you stare at the door, a",
      "`3 familiar-looking old gentleman walks up and introduces himself as Dr.",
      "`3 `5Lorcan Brix.  `3You are skeptical, but you decide to play along."},
     "LETR",
     {"`2  (`$R`2)`6eturn to the east       `2  (`$E`2)`6nter the office",
      "`2  (`$T`2)`6alk to Dr. Brix        `2  (`$L`2)`6ook at Patient Roster"},
     false},
    {location::conversation,
     "Talking to Lorcan Brix",
     {"`! Lorcan looks you over and smiles. \"Talk to me,\" he encourages you.",
      "`! \"Tell me your problems and I'll try to help if I can.  Some things I",
      "`! know may have to be asked a certain way to get a response.\"",
      "`3 Start out by asking about EXPERIENCE or HALVARIN or something...  Remember",
      "`3 that this is only a simple add-on to a simple game, and Dr. Brix keeps no",
      "`3 big database of knowledge in his head.  He was never meant",
      "`3 to be, by any means.   :)"},
     nullptr,
     {},
     false},
    {location::office,
     "Inside Dr. Rudeve's Office",
     {"`3 You are inside Dr. Rudeves office!  Man, this place is really messy.  He",
      "`3 has papers scattered everywhere: old love letters covered in lipstick",
      "`3 kisses, bogus patient release forms, a few Crazy Bucks here and there,",
      "`3 and, under all of that, a heap of patient files."},
     "LR",
     {"`2  (`$L`2)`6ook at patient file `2      (`$R`2)`6eturn to the hall"},
     false},
    {location::trash_can,
     "Rummaging in Trash Can",
     {"`3 You glance around quickly, knowing that the last person to dig in the",
      "`3 trash was caught and sedated for a couple of weeks.  After checking the",
      "`3 hall a dozen times, you finally lift the lid and peer inside.  As you",
      "`3 rummage through soggy papers and cold coffee cups, you begin to",
      "`3 think.  `!What are you thinking while you dig",
      "`! through the trash?"},
     "123",
     {"`2  (`$1`2)`6 I need Crazy Bucks       `2  (`$2`2)`6 I need experience",
      "`2  (`$3`2)`6 I need to reconsider this"},
     false},
};

// Replaces the first placeholder only, so a line can name the nurse once; 7 is the length of
// "{nurse}". Lines without it come back unchanged.
std::string with_nurse(const std::string& line) {
    std::string out = line;
    std::size_t at = out.find("{nurse}");
    if (at != std::string::npos) out.replace(at, 7, run.nurse);
    return out;
}

// The row of `where`; nullptr for a number that is no location.
const location_screen* screen_of(location where) {
    for (const location_screen& l : locations)
        if (l.where == where) return &l;
    // An enum class can hold a number with no row here, so callers have to test for null.
    return nullptr;
}

// The title, then the description between two rules.
void show_head(const location_screen& l) {
    print_coded("`8The Quillane " + run.version + " -- `7Location: `%" + l.title + crlf);
    print_message(message::location_rule);
    // The nurse's name is put in at printing time, so the table can stay constant while run.nurse
    // varies.
    for (const char* line : l.description) print_coded(with_nurse(line) + crlf);
    print_message(message::location_rule);
}

}  // namespace

std::string location_title(location where) {
    const location_screen* l = screen_of(where);
    return l ? l->title : std::string();
}

// Both tests are needed: the conversation has a row but a null key list, and a std::string must
// not be built from a null pointer.
std::string location_key_list(location where) {
    const location_screen* l = screen_of(where);
    return l && l->key_list ? l->key_list : std::string();
}

location show_location(location where) {
    const location_screen* shown = screen_of(where);
    // An unknown location prints nothing and leaves the title and key list of the previous screen
    // in force.
    if (!shown) return where;
    run.location_title = shown->title;
    if (where == location::conversation) {
        show_head(*shown);
        // Comes back once the player enters an empty line; if the talk ends in the fight, nothing
        // below runs.
        run_conversation();
        where = location::end_of_hall;
        // Moving on to another row is required, not just convenient: the conversation's null
        // key_list must not reach the assignment to area.key_list below.
        shown = screen_of(where);
        run.location_title = shown->title;
        clear_screen_status();
    }
    const location_screen& l = *shown;
    show_head(l);
    area.key_list = l.key_list;
    for (std::size_t i = 0; i < l.menu.size(); ++i) {
        // The open line lets the re-list item follow on the same row. In the hall's two-line menu
        // that is index 1, since 1 + 1 equals the size.
        bool open = l.last_menu_line_open && i + 1 == l.menu.size();
        print_coded(std::string(l.menu[i]) + (open ? "" : crlf));
    }
    if (where != location::trash_can) print_coded(relist_item + crlf);
    print_message(message::location_rule);
    // For the conversation this is end_of_hall, which matches the menu now on screen; commands
    // looked up under the conversation itself would find no entry.
    return where;
}
