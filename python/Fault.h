#pragma once

#include <string>
#include <string_view>

// A fault the driver library raised, as Python is told of it.
struct Fault {
    std::string function; // the library function that raised it
    std::string message;  // its what(), unchanged; UndescribedFault for a non-std exception
    std::string typeName; // the C++ type thrown, demangled
};

// The exception being handled, described; call only inside a catch block.
// Needs no Python: it runs with the interpreter lock released.
Fault CaughtFault(std::string_view function);
