#pragma once

#include "Shared.h"

#include <string>

namespace check {

class Session;
using Body = void (*)(Session&);

// The child's side of a run: isolates itself (own process group, killed with
// its parent, no core file, default signal handling, standard output into
// stdoutFd), loads the library, runs body and ends with _exit, so that no
// handler of the library's or ours runs at exit. Besides the lines Session
// writes, it reports:
//   E error   the library could not be loaded
//   L path    where the loader found it
//   O -1 "loading the library" bytes start
//             its constructors wrote to standard output
//   G signal  the library changed the handler of signal
//   Z         the run came to its end
[[noreturn]] void RunChild(Shared& shared, const std::string& library, Body body, int stdoutFd);

} // namespace check
