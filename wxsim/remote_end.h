// The far end of a simulated call, driven in virtual time and free of I/O:
// the simulated modem of the tests feeds it what the caller sends and asks
// it what it sends back; the wxsim server wraps the same object in a
// socket and the telnet codec.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cirra::wxsim {

class RemoteEnd {
 public:
  virtual ~RemoteEnd() = default;
  // The call has been answered, at now_ms.
  virtual void OnConnect(std::int64_t now_ms) = 0;
  // Plain bytes from the caller (no telnet commands).
  virtual void OnData(std::string_view bytes, std::int64_t now_ms) = 0;
  // Time has moved on to now_ms: append what the remote sends by then to
  // out. Returns false once the remote has hung up.
  virtual bool Pump(std::int64_t now_ms, std::string& out) = 0;
};

}  // namespace cirra::wxsim
