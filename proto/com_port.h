// The Telnet COM Port Control Option (RFC 2217), free of I/O: the bodies
// of its sub-negotiations (a command byte and its value) as the client
// sends them and the access server answers them. The telnet codec frames
// and escapes them; this only builds and reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cirra::comport {

// Client commands; the server answers each with the command plus 100.
inline constexpr std::uint8_t kSignature = 0;
inline constexpr std::uint8_t kSetBaudrate = 1;
inline constexpr std::uint8_t kSetDatasize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopsize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyLinestate = 6;
inline constexpr std::uint8_t kNotifyModemstate = 7;
inline constexpr std::uint8_t kFlowcontrolSuspend = 8;
inline constexpr std::uint8_t kFlowcontrolResume = 9;
inline constexpr std::uint8_t kSetLinestateMask = 10;
inline constexpr std::uint8_t kSetModemstateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;

// Values of SET-PARITY and SET-STOPSIZE.
inline constexpr std::uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3;
inline constexpr std::uint8_t kStopOne = 1, kStopTwo = 2;
// Values of SET-CONTROL.
inline constexpr std::uint8_t kControlNoFlow = 1;
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlInboundNoFlow = 14;
// The carrier (DCD) bit of the modem state and its change bit; the modem's
// ready (DSR) and clear-to-send (CTS) bits.
inline constexpr std::uint8_t kModemCarrier = 0x80;
inline constexpr std::uint8_t kModemCarrierDelta = 0x08;
inline constexpr std::uint8_t kModemReady = 0x20;
inline constexpr std::uint8_t kModemClearToSend = 0x10;

// One message: its command (below 100 from a client, 100 and up from a
// server) and its value bytes.
struct Message {
  std::uint8_t command = 0;
  std::string value;

  bool FromServer() const { return command >= kServerOffset; }
  // The command without the server's offset.
  std::uint8_t Base() const { return FromServer() ? static_cast<std::uint8_t>(command - kServerOffset) : command; }
  // The one-byte value, or nothing when the value is not one byte.
  std::optional<std::uint8_t> Byte() const;
  // The four-byte value of SET-BAUDRATE, or nothing.
  std::optional<std::uint32_t> Baudrate() const;
};

// A body of the client (server = false) or of the server.
std::string Encode(std::uint8_t command, std::string_view value, bool server = false);
std::string EncodeByte(std::uint8_t command, std::uint8_t value, bool server = false);
std::string EncodeBaudrate(std::uint32_t speed, bool server = false);

// Reads a body; nothing for an empty one or an unknown command, or a
// value of the wrong length for its command.
std::optional<Message> Parse(std::string_view body);

// A readable form of a message for the log, such as
// "SET-CONTROL 8" or "NOTIFY-MODEMSTATE 0x80".
std::string Describe(const Message& message);

}  // namespace cirra::comport
