#pragma once

#include "Child.h"

// What each check does in its child process. Each writes F lines for what
// fails, # lines for figures, and V once its judgement is complete; what
// stops it early (a missing function, a failed set-up, a crash) the parent
// reads from the run itself.
namespace check::contract {

void Soname(Session& s);
void Symbols(Session& s);
void Lifecycle(Session& s);
void BoundAfter(Session& s);
void BoundBefore(Session& s);
void Fills(Session& s);
void TimeStamp(Session& s);
void Gain(Session& s);
void Led(Session& s);
void Quiet(Session& s);
void Timing(Session& s);

} // namespace check::contract
