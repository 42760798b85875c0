// A telnet codec (RFC 854) over libtelnet, free of I/O: bytes from the
// network go in and come out as plain data plus the reply bytes that the
// negotiation needs; plain data to send comes out escaped (0xFF as IAC IAC).
//
// Only BINARY and SUPPRESS-GO-AHEAD are accepted, in both directions, and
// COM-PORT-OPTION (RFC 2217) when the codec is made for it; every other
// option the peer asks for or offers is refused. The client side only
// answers (and offers COM-PORT-OPTION when it uses it); the server side
// also offers SGA and BINARY when it starts.
//
// Sub-negotiations never reach libtelnet: the codec frames them itself, so
// that none of libtelnet's own sub-negotiation handlers (compression among
// them) can be started by a peer, and so that a body is dropped whatever
// its length. Only the bodies of COM-PORT-OPTION are kept (the first
// kMaxKeptBody bytes); everything else between IAC SB and IAC SE is
// dropped. An IAC inside a body followed by anything but SE or IAC ends
// the sub-negotiation there, and the command takes effect. A body that
// stalls unterminated (the driver sees the line quiet) is given back as
// data up to kMaxHeldBody bytes, so a stray IAC SB cannot swallow the
// dialogue.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace cirra {

inline constexpr unsigned char kTelnetComPortOption = 44;

class TelnetCodec {
 public:
  enum class Side { kClient, kServer };
  // The longest sub-negotiation body kept for parsing, and the most of an
  // open body held back for a stall.
  static constexpr std::size_t kMaxKeptBody = 256;
  static constexpr std::size_t kMaxHeldBody = 4096;
  // How long a line stays quiet inside a sub-negotiation before the driver
  // takes it as stalled (EndStalledSubnegotiation).
  static constexpr long kStalledSubnegotiationMs = 500;

  explicit TelnetCodec(Side side, bool com_port = false);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // The opening negotiation: the server side offers SGA and BINARY, a
  // client that uses COM-PORT-OPTION asks for BINARY both ways and offers
  // COM-PORT-OPTION; the bytes land in the network output.
  void Start();
  // Bytes from the network: plain data is appended to data, negotiation
  // replies to the network output.
  void Receive(std::string_view bytes, std::string& data);
  // The same, decoded where the bytes stand: the plain data is left at the
  // front of bytes (it is never longer than what came) and its length
  // returned. A run without IAC (and, outside binary mode, without CR NUL)
  // stays as it is, untouched.
  std::size_t ReceiveInPlace(char* bytes, std::size_t n);
  // Plain data for the peer, escaped into the network output.
  void Send(std::string_view data);
  // A COM-PORT-OPTION sub-negotiation with this body (command and value).
  void SendComPort(std::string_view body);
  // Takes what has to go to the network so far.
  std::string TakeNetOutput();
  bool HasNetOutput() const { return !net_out_.empty(); }

  // Whether the peer has agreed to send binary (then CR NUL is kept as sent).
  bool PeerBinary() const { return peer_binary_; }

  // COM-PORT-OPTION: agreed (the server's DO to the client, the client's
  // WILL to the server), refused (DONT or WONT before any agreement), and
  // the bodies received so far.
  bool ComPortAgreed() const { return com_port_agreed_; }
  bool ComPortRefused() const { return com_port_refused_; }
  std::vector<std::string> TakeComPortBodies();

  // A sub-negotiation has begun and not yet ended.
  bool InSubnegotiation() const { return state_ >= State::kSbOption; }
  // The line went quiet inside a sub-negotiation: it is taken as a stray
  // IAC SB, and what it held (up to kMaxHeldBody) becomes data again.
  void EndStalledSubnegotiation(std::string& data);

 private:
  enum class State { kData, kIac, kOption, kSbOption, kSbBody, kSbIac };

  static void OnEvent(telnet_t* t, telnet_event_t* ev, void* self);
  void Event(telnet_event_t* ev);
  void Forward(std::string_view bytes);
  std::size_t DataRun(std::string_view bytes, std::size_t i);
  void CommandByte(unsigned char b);
  void OptionByte(std::string_view option);
  void SubnegotiationOption(unsigned char b);
  std::size_t BodyRun(std::string_view bytes, std::size_t i);
  bool SubnegotiationIac(unsigned char b);
  void AppendData(std::string_view run);
  void Put(std::string_view piece);
  void BodyByte(char c);
  void EndSubnegotiation();

  // Where the data decoded goes: appended to a string, or written from
  // at[0] on (ReceiveInPlace); neither outside a receive call.
  struct DataOut {
    std::string* string = nullptr;
    char* at = nullptr;
    std::size_t size = 0;
  };
  void Decode(std::string_view bytes);

  Side side_;
  bool com_port_;
  telnet_t* telnet_ = nullptr;
  std::string net_out_;
  DataOut out_;
  bool peer_binary_ = false;
  bool last_was_cr_ = false;
  bool com_port_agreed_ = false;
  bool com_port_refused_ = false;

  State state_ = State::kData;
  unsigned char negotiation_ = 0;  // the last WILL/WONT/DO/DONT
  int sb_option_ = -1;             // -1: none yet, or IAC in its place
  bool over_long_ = false;
  std::string body_;  // the kept body of a COM-PORT-OPTION
  std::string held_;  // the open body as it would read as data
  std::vector<std::string> com_port_bodies_;
};

}  // namespace cirra
