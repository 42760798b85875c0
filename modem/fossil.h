// The serial port: the eleven operations over the FOSSIL driver. Every
// operation takes the port number (1 is the first port) and makes one
// driver call (FossilSendLine a run of them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/text.h"

namespace cirra {

struct RunContext;

// The argument of function 00h: the sum of the speed, data-bits, parity and
// stop-bits values (2400 8N1 gives A3h); unknown values add nothing.
std::uint8_t LineParameterByte(std::uint16_t speed, std::uint8_t data_bits, char parity, std::uint8_t stop_bits);

// Function 04h; ends the run with the no-driver message unless AX is 1954h.
void FossilInit(RunContext& ctx, std::uint8_t port);
// Function 00h with the line parameter byte; a speed of 0 makes no call.
void FossilSetLine(RunContext& ctx, std::uint8_t port, std::uint16_t speed, std::uint8_t data_bits, char parity,
                   std::uint8_t stop_bits);
void FossilSetDtr(RunContext& ctx, std::uint8_t port, bool raise);
bool FossilCarrier(RunContext& ctx, std::uint8_t port);
bool FossilDataReady(RunContext& ctx, std::uint8_t port);
bool FossilOutputEmpty(RunContext& ctx, std::uint8_t port);
void FossilSendChar(RunContext& ctx, std::uint8_t port, char c);
// The text, then CR and LF.
void FossilSendLine(RunContext& ctx, std::uint8_t port, const Text& text);
// Waits until a character has arrived.
char FossilReceiveChar(RunContext& ctx, std::uint8_t port);
void FossilFlushOutput(RunContext& ctx, std::uint8_t port);
// The block path of the waits that read the service: the characters the
// driver has received and the program not yet taken, in one view (empty
// when none has arrived), valid until the next operation on the port; and
// taking the first n of them, as n receive calls would. A driver without
// the block path shows nothing here.
std::string_view FossilReceived(RunContext& ctx, std::uint8_t port);
void FossilConsume(RunContext& ctx, std::uint8_t port, std::size_t n);
void FossilPurgeOutput(RunContext& ctx, std::uint8_t port);
// Past the FOSSIL functions: why the port's line has gone for good (a
// network serial server that closed the connection, a device that hung
// up), or empty while it is there.
std::string FossilLineLost(RunContext& ctx, std::uint8_t port);

}  // namespace cirra
