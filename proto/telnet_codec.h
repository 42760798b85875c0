// A telnet codec (RFC 854) over libtelnet, free of I/O: bytes from the
// network go in and come out as plain data plus the reply bytes that the
// negotiation needs; plain data to send comes out escaped (0xFF as IAC IAC).
//
// Only BINARY and SUPPRESS-GO-AHEAD are accepted, in both directions; every
// other option the peer asks for or offers is refused. The client side only
// answers; the server side also offers SGA and BINARY when it starts.
// Not handled: sub-negotiations (none of the two options has any).
#pragma once

#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace cirra {

class TelnetCodec {
 public:
  enum class Side { kClient, kServer };

  explicit TelnetCodec(Side side);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // The opening negotiation of the server side (nothing for a client);
  // the bytes land in the network output.
  void Start();
  // Bytes from the network: plain data is appended to data, negotiation
  // replies to the network output.
  void Receive(std::string_view bytes, std::string& data);
  // Plain data for the peer, escaped into the network output.
  void Send(std::string_view data);
  // Takes what has to go to the network so far.
  std::string TakeNetOutput();
  bool HasNetOutput() const { return !net_out_.empty(); }

  // Whether the peer has agreed to send binary (then CR NUL is kept as sent).
  bool PeerBinary() const { return peer_binary_; }
  // A fatal protocol error libtelnet reported (the codec stays usable).
  const std::string& LastError() const { return last_error_; }

 private:
  static void OnEvent(telnet_t* t, telnet_event_t* ev, void* self);
  void Event(telnet_event_t* ev);

  Side side_;
  telnet_t* telnet_ = nullptr;
  std::string net_out_;
  std::string* data_ = nullptr;
  bool peer_binary_ = false;
  bool last_was_cr_ = false;
  std::string last_error_;
};

}  // namespace cirra
