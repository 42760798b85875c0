// Placeholder: removed when the modem link is built.
#include "modem/fossil.h"
#include "modem/modem.h"
#include "run/not_built.h"

namespace cirra {
// Gives the port and modem operations bodies that need no driver, so callers can link against the
// same headers. Sends and line settings do nothing and status queries return fixed values, while
// start-up, receiving and the modem steps go to NotBuiltYet with the name of the part. These
// definitions share their signatures with the real ones, so a program can link only one set.
void FossilInit(RunContext& ctx, std::uint8_t) { NotBuiltYet(ctx, "the serial port"); }
void FossilSetLine(RunContext&, std::uint8_t, std::uint16_t, std::uint8_t, char, std::uint8_t) {}
void FossilSetDtr(RunContext&, std::uint8_t, bool) {}
bool FossilCarrier(RunContext&, std::uint8_t) { return false; }
bool FossilDataReady(RunContext&, std::uint8_t) { return false; }
// True lets a loop that runs until the output has gone end on its first check.
bool FossilOutputEmpty(RunContext&, std::uint8_t) { return true; }
void FossilSendChar(RunContext&, std::uint8_t, char) {}
void FossilSendLine(RunContext&, std::uint8_t, const Text&) {}
// No value is returned here, so NotBuiltYet must not come back.
char FossilReceiveChar(RunContext& ctx, std::uint8_t) { NotBuiltYet(ctx, "the serial port"); }
void FossilFlushOutput(RunContext&, std::uint8_t) {}
void FossilPurgeOutput(RunContext&, std::uint8_t) {}
// False is also what three tries without an "OK" give.
bool ModemCommand(RunContext&, std::uint8_t, const Text&) { return false; }
void ModemInit(RunContext& ctx) { NotBuiltYet(ctx, "the modem control"); }
void ModemDial(RunContext& ctx) { NotBuiltYet(ctx, "the modem control"); }
void ModemOffHook(RunContext& ctx) { NotBuiltYet(ctx, "the modem control"); }
void ModemHangUp(RunContext& ctx) { NotBuiltYet(ctx, "the modem control"); }
void WaitForConnect(RunContext& ctx) { NotBuiltYet(ctx, "the connection wait"); }
// Declared [[noreturn]] in the header, so this too relies on NotBuiltYet never returning.
void ConnectTimeoutExit(RunContext& ctx) { NotBuiltYet(ctx, "the connection wait"); }
}  // namespace cirra
