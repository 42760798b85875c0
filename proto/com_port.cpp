/*
 * Turns command numbers and values into message bodies and back, with one table giving each
 * command its log name and value length. Parse checks an incoming body against that table; Byte
 * and Baudrate then read the value from the Message. The Encode functions check nothing, so the
 * caller must pass a value that fits its command.
 */
#include "proto/com_port.h"

#include <array>
#include <cstdio>

namespace cirra::comport {
namespace {

struct CommandInfo {
  const char* name;
  int value_length;  // -1: any length
};

// Indexed by command number, so the order must match the header's constants: SET-BAUDRATE is entry
// 1 because kSetBaudrate is 1.
constexpr std::array<CommandInfo, 13> kCommands = {{
    {"SIGNATURE", -1},
    {"SET-BAUDRATE", 4},
    {"SET-DATASIZE", 1},
    {"SET-PARITY", 1},
    {"SET-STOPSIZE", 1},
    {"SET-CONTROL", 1},
    {"NOTIFY-LINESTATE", 1},
    {"NOTIFY-MODEMSTATE", 1},
    {"FLOWCONTROL-SUSPEND", 0},
    {"FLOWCONTROL-RESUME", 0},
    {"SET-LINESTATE-MASK", 1},
    {"SET-MODEMSTATE-MASK", 1},
    {"PURGE-DATA", 1},
}};

}  // namespace

std::optional<std::uint8_t> Message::Byte() const {
  if (value.size() != 1) return std::nullopt;
  return static_cast<std::uint8_t>(value[0]);
}

std::optional<std::uint32_t> Message::Baudrate() const {
  if (value.size() != 4) return std::nullopt;
  std::uint32_t speed = 0;
  // Most significant byte first: 00 00 09 60 gives 2400. The unsigned cast keeps a byte such as
  // 0x96 from sign-extending over the bytes before it.
  for (char c : value) speed = speed << 8 | static_cast<unsigned char>(c);
  return speed;
}

std::string Encode(std::uint8_t command, std::string_view value, bool server) {
  std::string body(1, static_cast<char>(server ? command + kServerOffset : command));
  body.append(value);
  return body;
}

std::string EncodeByte(std::uint8_t command, std::uint8_t value, bool server) {
  const char v = static_cast<char>(value);
  return Encode(command, std::string_view(&v, 1), server);
}

std::string EncodeBaudrate(std::uint32_t speed, bool server) {
  const char v[4] = {static_cast<char>(speed >> 24), static_cast<char>(speed >> 16), static_cast<char>(speed >> 8),
                     static_cast<char>(speed)};
  return Encode(kSetBaudrate, std::string_view(v, 4), server);
}

std::optional<Message> Parse(std::string_view body) {
  if (body.empty()) return std::nullopt;
  Message m;
  m.command = static_cast<std::uint8_t>(body[0]);
  m.value = std::string(body.substr(1));
  const std::uint8_t base = m.Base();
  // Base has taken off the server's 100, so 107 is looked up as 7, while 13 to 99 and 113 upward
  // stop here, before the table is indexed.
  if (base >= kCommands.size()) return std::nullopt;
  const int length = kCommands[base].value_length;
  if (length >= 0 && m.value.size() != static_cast<std::size_t>(length)) return std::nullopt;
  return m;
}

std::string Describe(const Message& message) {
  const std::uint8_t base = message.Base();
  std::string text = base < kCommands.size() ? kCommands[base].name : "command " + std::to_string(message.command);
  // The command is tested too, since a four-byte signature would also read as a speed.
  if (auto speed = message.Baudrate(); speed && base == kSetBaudrate) {
    text += " " + std::to_string(*speed);
  } else if (auto byte = message.Byte()) {
    char hex[8];
    std::snprintf(hex, sizeof hex, " 0x%02X", *byte);
    text += base == kNotifyModemstate || base == kSetModemstateMask || base == kNotifyLinestate ||
                    base == kSetLinestateMask
                ? std::string(hex)
                : " " + std::to_string(*byte);
  } else if (base == kSignature) {
    text += " \"";
    // Bytes outside printable ASCII become dots, so a signature cannot put control characters or
    // line breaks into the log text.
    for (char c : message.value) text.push_back(c >= 0x20 && c < 0x7F ? c : '.');
    text += "\"";
  }
  return text;
}

}  // namespace cirra::comport
