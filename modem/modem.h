// Modem control and the connection wait.
#pragma once

#include <cstdint>

#include "console/text.h"

namespace cirra {

struct RunContext;

// Sends the command (up to three tries); true when "OK" is among the first
// ten characters received.
bool ModemCommand(RunContext& ctx, std::uint8_t port, const Text& command);
void ModemInit(RunContext& ctx);
void ModemDial(RunContext& ctx);
void ModemOffHook(RunContext& ctx);
void ModemHangUp(RunContext& ctx);
// Every exit of the run passes here: if the modem still holds the line
// (ctx.line), DTR is dropped for the hang-up's time and raised again (a
// shorter drop when a signal ends the run, which was asked to end now). A
// modem left off hook on purpose (OffHook, after the log-out) stays so.
void HangUpOnExit(RunContext& ctx, bool signalled = false);

// Waits for the carrier, redialling up to BusyTries attempts.
void WaitForConnect(RunContext& ctx);
[[noreturn]] void ConnectTimeoutExit(RunContext& ctx);

}  // namespace cirra
