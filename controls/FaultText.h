#pragma once

#include "Fault.h"

#include <string>
#include <string_view>

// The text a fault is reported with, by the window and by tarvikd-read alike:
// the library's UTF-8 message, with a full stop added when the message is not
// empty and its last character's code is above that of '.'.
std::string FaultText(std::string_view message);
