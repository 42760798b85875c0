// FOSSIL.CFG: which driver serves which port, read by the drivers as a
// resident FOSSIL driver read its own set-up; not a program setting.
//
//   # comment (a "#" starts one anywhere)
//   PORT 1 MODEM                    the built-in Hayes modem emulator
//   PORT 2 SERIAL /dev/ttyUSB0      a serial device
//   PORT 3 RFC2217 host:2000        a modem on a network serial server
//   PORT 4 RFC2217 [::1]:2000 CARRIER ALWAYS
//                                   one whose port has no modem lines
//   PHONE 555-1234 127.0.0.1:2323   where the built-in modem's number leads
//
// Words are separated by blanks or tabs; keywords are in any case. A port
// the file does not name is SERIAL /dev/ttyS<N-1>.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cirra {

struct PortSetup {
  enum class Kind { kSerial, kModem, kRfc2217 };
  Kind kind = Kind::kSerial;
  std::string device;           // for kSerial; HOST:PORT for kRfc2217
  bool carrier_always = false;  // for kRfc2217
};

struct FossilConfig {
  std::map<int, PortSetup> ports;             // by port number, 1 the first
  std::map<std::string, std::string> phones;  // digits -> address
  std::string error;                          // the first bad line, empty when none

  // The port as the file gives it, or the default serial device.
  PortSetup Port(int number) const;
  // The address a dialled number leads to; empty when unknown.
  std::string Phone(std::string_view dialled) const;
};

inline constexpr const char* kFossilConfigName = "FOSSIL.CFG";
// Why port 0 has no driver (the run's port numbers count from 1).
inline constexpr const char* kNoPortZero = "there is no port 0 (ports count from 1)";

FossilConfig ParseFossilConfig(std::string_view text);
// The file's path as it exists, its name matched without regard to case;
// empty when there is none.
std::string FindFossilConfig(const std::string& path = kFossilConfigName);
// Reads the file if it is there (no file: every port is its default).
FossilConfig ReadFossilConfig(const std::string& path = kFossilConfigName);

}  // namespace cirra
