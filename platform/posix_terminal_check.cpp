// Whether the local console can show a menu: for the sysop's tools that
// need a terminal that places the cursor.
#include <string>

#include "platform/platform.h"
#include "platform/posix_display.h"

std::string console_menu_refusal() {
    const std::string name = display_terminal_type();
    switch (display_terminal_fault()) {
    case terminal_fault::none: return "";
    case terminal_fault::input_not_a_terminal: return "standard input is not a terminal";
    case terminal_fault::output_not_a_terminal: return "standard output is not a terminal";
    case terminal_fault::type_unknown: return "the terminal type TERM=" + name + " is not known here";
    case terminal_fault::no_cursor_moves: return "the terminal TERM=" + name + " cannot place the cursor";
    }
    return "";
}
