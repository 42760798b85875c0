// The port layer: each operation builds a register block (AH the function,
// AL its argument, DX the driver port, all else zero) and calls the driver.
// Where a FOSSIL call would wait (output full, nothing received, output not
// gone), our drivers answer at once with kFossilWouldWaitAh and the wait
// happens here, in idle steps that let the platform watch keys and signals.
#include "modem/fossil.h"

#include "console/kit.h"
#include "platform/fossil_driver.h"
#include "run/context.h"

namespace cirra {
namespace {

struct ParityValue {
  char letter;
  std::uint8_t value;
};
constexpr ParityValue kParityValues[] = {
    {'N', 0x00}, {'n', 0x00}, {'O', 0x08}, {'o', 0x08}, {'E', 0x18}, {'e', 0x18},
};

std::uint16_t DriverPort(std::uint8_t port) { return static_cast<std::uint16_t>(port - 1); }

Registers Call(RunContext& ctx, std::uint8_t port, std::uint8_t function, std::uint8_t argument = 0) {
  Registers in;
  in.set_ah(function);
  in.set_al(argument);
  in.dx = DriverPort(port);
  return ctx.platform.fossil.Int14(in);
}

// A call that the driver answers with "would wait" until it can be done.
Registers CallWaiting(RunContext& ctx, std::uint8_t port, std::uint8_t function, std::uint8_t argument = 0) {
  for (;;) {
    Registers out = Call(ctx, port, function, argument);
    if ((out.ah() & kFossilWouldWaitAh) == 0) return out;
    ctx.Idle();
  }
}

Registers Status(RunContext& ctx, std::uint8_t port) { return Call(ctx, port, kFossilStatus); }

}  // namespace

std::uint8_t LineParameterByte(std::uint16_t speed, std::uint8_t data_bits, char parity, std::uint8_t stop_bits) {
  std::uint8_t byte = FossilSpeedBits(speed);  // 0 for a speed not in the table
  if (data_bits >= 5 && data_bits <= 8) byte = static_cast<std::uint8_t>(byte + (data_bits - 5));
  for (const auto& p : kParityValues) {
    if (p.letter == parity) byte = static_cast<std::uint8_t>(byte + p.value);
  }
  if (stop_bits == 2) byte = static_cast<std::uint8_t>(byte + 0x04);
  return byte;
}

void FossilInit(RunContext& ctx, std::uint8_t port) {
  // A driver whose line is still coming up (a network serial server) has
  // the call wait, bounded by the line's own time limits.
  Registers out = CallWaiting(ctx, port, kFossilInit);
  if (out.ax == kFossilSignature) return;
  ctx.screen.WriteLine();
  ctx.screen.WriteLine("\x04 Fossil driver is not loaded.");
  std::string reason = ctx.platform.fossil.NoDriverReason(DriverPort(port));
  if (reason.empty()) reason = "no driver serves it";
  ctx.screen.WriteLine(Text("Port ") + NumberToText(port) + ": " + std::string_view(reason));
  ctx.Stop(1);
}

void FossilSetLine(RunContext& ctx, std::uint8_t port, std::uint16_t speed, std::uint8_t data_bits, char parity,
                   std::uint8_t stop_bits) {
  if (speed == 0) return;
  Call(ctx, port, kFossilSetLine, LineParameterByte(speed, data_bits, parity, stop_bits));
}

void FossilSetDtr(RunContext& ctx, std::uint8_t port, bool raise) { Call(ctx, port, kFossilDtr, raise ? 1 : 0); }

bool FossilCarrier(RunContext& ctx, std::uint8_t port) { return (Status(ctx, port).al() & kStatusCarrierAl) != 0; }

bool FossilDataReady(RunContext& ctx, std::uint8_t port) { return (Status(ctx, port).ah() & kStatusDataReadyAh) != 0; }

bool FossilOutputEmpty(RunContext& ctx, std::uint8_t port) {
  return (Status(ctx, port).ah() & kStatusOutputEmptyAh) != 0;
}

void FossilSendChar(RunContext& ctx, std::uint8_t port, char c) {
  CallWaiting(ctx, port, kFossilSendChar, static_cast<std::uint8_t>(c));
}

void FossilSendLine(RunContext& ctx, std::uint8_t port, const Text& text) {
  for (char c : text.view()) FossilSendChar(ctx, port, c);
  FossilSendChar(ctx, port, 13);
  FossilSendChar(ctx, port, 10);
}

char FossilReceiveChar(RunContext& ctx, std::uint8_t port) {
  return static_cast<char>(CallWaiting(ctx, port, kFossilReceiveChar).al());
}

void FossilFlushOutput(RunContext& ctx, std::uint8_t port) { CallWaiting(ctx, port, kFossilFlushOutput); }

void FossilPurgeOutput(RunContext& ctx, std::uint8_t port) { Call(ctx, port, kFossilPurgeOutput); }

std::string_view FossilReceived(RunContext& ctx, std::uint8_t port) {
  return ctx.platform.fossil.Received(DriverPort(port));
}

void FossilConsume(RunContext& ctx, std::uint8_t port, std::size_t n) {
  ctx.platform.fossil.Consume(DriverPort(port), n);
}

std::string FossilLineLost(RunContext& ctx, std::uint8_t port) {
  return ctx.platform.fossil.LineLost(DriverPort(port));
}

}  // namespace cirra
