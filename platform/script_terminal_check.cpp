// The scripted console's answer to whether it can show a menu, and the text
// given to standard error.
#include <string>

#include "platform/platform.h"
#include "platform/script.h"

namespace {

std::string refusal;
std::string error_text;

}  // namespace

void script_set_console_refusal(const std::string& why) { refusal = why; }
std::string script_error_output() { return error_text; }
void script_clear_error_output() { error_text.clear(); }

std::string console_menu_refusal() { return refusal; }
void platform_print_error(const std::string& text) { error_text += text; }
