// The exits of the run that are not tied to one subsystem.
#pragma once

#include <string_view>

namespace cirra {

struct RunContext;

// The start of the exits that write over the title row: clears the
// console text window (the whole screen, or the debug window's inside),
// shows the cursor and writes the message white on black at column 1,
// row 1; a log without a terminal gets it as a line of its own.
void ShowExitNotice(RunContext& ctx, std::string_view message);

// The Esc-abort exit: clears the console text window, shows the cursor,
// "User Abort: <Esc> Pressed!" over the title row, the exit line, a 3-second
// pause, exit code 1.
[[noreturn]] void AbortByUser(RunContext& ctx);

}  // namespace cirra
