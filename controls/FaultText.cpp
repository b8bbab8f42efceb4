#include "FaultText.h"

std::string FaultText(std::string_view message) {
    std::string text(message);
    // Every byte of a multi-byte UTF-8 character is above '.', as is its
    // code, so the last byte decides as the last character would.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}
