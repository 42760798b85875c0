// The exits of the run that are not tied to one subsystem.
#pragma once

namespace cirra {

struct RunContext;

// The Esc-abort exit: clears the console text window, shows the cursor,
// "User Abort: <Esc> Pressed!" over the title row, the exit line, a 3-second
// pause, exit code 1.
[[noreturn]] void AbortByUser(RunContext& ctx);

}  // namespace cirra
