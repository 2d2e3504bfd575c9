// What a call threw as the program's one run-time error, for tests that
// check the message a failure leaves.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

// The error's text ("(empty what)" when it had none); "" when nothing was thrown.
std::string thrown_what(const std::function<void()>& f);
