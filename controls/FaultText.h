#pragma once

#include <string>
#include <string_view>

// The text a fault is reported with, by the window and by tarvikd-read alike:
// the library's UTF-8 message, with a full stop added when the message is not
// empty and its last character's code is above that of '.'.
std::string FaultText(std::string_view message);

// Reported for a fault that is not a std::exception, so has no message.
inline constexpr std::string_view UndescribedFault =
    "The device library raised a fault it did not describe";
