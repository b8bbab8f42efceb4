#include "Messages.h"

#include "Fault.h"
#include "Options.h"
#include "WriteAll.h"

#include <string>

void Message(int errFd, std::string_view text) {
    // The library's message reaches a terminal: its control characters (a
    // line break, an escape sequence) are shown as spaces.
    WriteAll(errFd, std::string(ProgramName) + ": " + OneLine(text, Unprintable::Space) + '\n');
}
