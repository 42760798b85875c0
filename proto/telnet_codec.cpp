#include "proto/telnet_codec.h"

#include <libtelnet.h>

#include <cstring>

namespace cirra {
namespace {

// The options either side accepts; libtelnet refuses all others.
const telnet_telopt_t kAcceptedOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
// COM-PORT-OPTION goes one way: the client WILL, the server DO. A client
// that took the peer's WILL as well would agree with its own offer echoed
// back by a raw TCP port whose modem echoes what it is sent.
const telnet_telopt_t kClientWithComPort[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kTelnetComPortOption, TELNET_WILL, 0},
    {-1, 0, 0},
};
const telnet_telopt_t kServerWithComPort[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kTelnetComPortOption, 0, TELNET_DO},
    {-1, 0, 0},
};

constexpr char kCr = 13;
constexpr unsigned char kIac = TELNET_IAC;

bool IsNegotiation(unsigned char b) {
  return b == TELNET_WILL || b == TELNET_WONT || b == TELNET_DO || b == TELNET_DONT;
}

}  // namespace

TelnetCodec::TelnetCodec(Side side, bool com_port) : side_(side), com_port_(com_port) {
  const telnet_telopt_t* options = kAcceptedOptions;
  if (com_port) options = side == Side::kClient ? kClientWithComPort : kServerWithComPort;
  telnet_ = telnet_init(options, &TelnetCodec::OnEvent, 0, this);
}

TelnetCodec::~TelnetCodec() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetCodec::Start() {
  if (side_ == Side::kClient) {
    if (!com_port_) return;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_WILL, kTelnetComPortOption);
    return;
  }
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
}

void TelnetCodec::Forward(std::string_view bytes) {
  if (!bytes.empty()) telnet_recv(telnet_, bytes.data(), bytes.size());
}

// The framing of commands and sub-negotiations. Plain data and every
// command but SB go to libtelnet in whole runs; a sub-negotiation is
// handled here and never reaches it. Each step takes what it reads from
// bytes at i and gives where the next one starts.
void TelnetCodec::Receive(std::string_view bytes, std::string& data) {
  out_ = DataOut{&data, nullptr, 0};
  Decode(bytes);
  out_ = DataOut{};
}

// What is written never passes what has been read: every byte taken gives
// at most one byte of data, in order.
std::size_t TelnetCodec::ReceiveInPlace(char* bytes, std::size_t n) {
  out_ = DataOut{nullptr, bytes, 0};
  Decode(std::string_view(bytes, n));
  const std::size_t size = out_.size;
  out_ = DataOut{};
  return size;
}

void TelnetCodec::Decode(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (state_) {
      case State::kData: i = DataRun(bytes, i); break;
      case State::kIac:
        CommandByte(b);
        ++i;
        break;
      case State::kOption:
        OptionByte(bytes.substr(i, 1));
        ++i;
        break;
      case State::kSbOption:
        SubnegotiationOption(b);
        ++i;
        break;
      case State::kSbBody: i = BodyRun(bytes, i); break;
      case State::kSbIac:
        if (SubnegotiationIac(b)) ++i;
        break;
    }
  }
}

namespace {

// Where the next IAC from i is, or the end.
std::size_t NextIac(std::string_view bytes, std::size_t i) {
  const void* at = std::memchr(bytes.data() + i, kIac, bytes.size() - i);
  return at == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const char*>(at) - bytes.data());
}

}  // namespace

// Plain data up to the next IAC, in one run; the IAC itself is taken.
// Between commands libtelnet is in its data state too, where it would only
// hand the run back as one data event: the run is taken as data here, so
// that the bulk of a call never goes through its per-byte loop.
std::size_t TelnetCodec::DataRun(std::string_view bytes, std::size_t i) {
  const std::size_t end = NextIac(bytes, i);
  AppendData(bytes.substr(i, end - i));
  if (end == bytes.size()) return end;
  state_ = State::kIac;
  return end + 1;
}

// The byte after IAC: SB opens a sub-negotiation, anything else is a
// command for libtelnet.
void TelnetCodec::CommandByte(unsigned char b) {
  if (b == TELNET_SB) {
    state_ = State::kSbOption;
    sb_option_ = -1;
    over_long_ = false;
    body_.clear();
    held_.clear();
    return;
  }
  const char command[2] = {static_cast<char>(kIac), static_cast<char>(b)};
  Forward(std::string_view(command, 2));
  state_ = IsNegotiation(b) ? State::kOption : State::kData;
  negotiation_ = b;
}

// The option byte of WILL/WONT/DO/DONT, whatever its value. A refusal of
// an option offered gives libtelnet no event of its own.
void TelnetCodec::OptionByte(std::string_view option) {
  const auto b = static_cast<unsigned char>(option.front());
  if (b == kTelnetComPortOption && (negotiation_ == TELNET_DONT || negotiation_ == TELNET_WONT) && !com_port_agreed_) {
    com_port_refused_ = true;
  }
  Forward(option);
  state_ = State::kData;
}

// The byte after IAC SB: the option, or IAC when there is none at all.
void TelnetCodec::SubnegotiationOption(unsigned char b) {
  if (b == kIac) {
    state_ = State::kSbIac;
    return;
  }
  sb_option_ = b;
  held_.push_back(static_cast<char>(b));
  state_ = State::kSbBody;
}

// Body bytes up to the next IAC; the IAC itself is taken.
std::size_t TelnetCodec::BodyRun(std::string_view bytes, std::size_t i) {
  const std::size_t end = NextIac(bytes, i);
  for (std::size_t k = i; k < end; ++k) BodyByte(bytes[k]);
  if (end == bytes.size()) return end;
  state_ = State::kSbIac;
  return end + 1;
}

// The byte after an IAC inside a body: SE ends the sub-negotiation, IAC is
// an escaped 0xFF of the body. Anything else means the sub-negotiation was
// malformed: it ends there and the byte is read again as a command (false:
// not taken).
bool TelnetCodec::SubnegotiationIac(unsigned char b) {
  if (b == TELNET_SE) {
    EndSubnegotiation();
    state_ = State::kData;
  } else if (b == kIac) {
    BodyByte(static_cast<char>(kIac));
    state_ = State::kSbBody;
  } else {
    state_ = State::kIac;
    return false;
  }
  return true;
}

void TelnetCodec::BodyByte(char c) {
  if (over_long_) return;
  if (held_.size() >= kMaxHeldBody) {
    over_long_ = true;
    held_.clear();
    body_.clear();
    return;
  }
  held_.push_back(c);
  if (sb_option_ == kTelnetComPortOption && body_.size() < kMaxKeptBody) body_.push_back(c);
}

void TelnetCodec::EndSubnegotiation() {
  if (com_port_ && sb_option_ == kTelnetComPortOption && !over_long_ && !body_.empty() &&
      held_.size() <= kMaxKeptBody + 1) {
    com_port_bodies_.push_back(body_);
  }
  body_.clear();
  held_.clear();
  sb_option_ = -1;
}

void TelnetCodec::EndStalledSubnegotiation(std::string& data) {
  if (!InSubnegotiation()) return;
  out_ = DataOut{&data, nullptr, 0};
  if (!over_long_) AppendData(held_);
  out_ = DataOut{};
  body_.clear();
  held_.clear();
  sb_option_ = -1;
  state_ = State::kData;
}

void TelnetCodec::Send(std::string_view data) {
  if (data.empty()) return;
  telnet_send(telnet_, data.data(), data.size());
}

void TelnetCodec::SendComPort(std::string_view body) {
  telnet_subnegotiation(telnet_, static_cast<unsigned char>(kTelnetComPortOption), body.data(), body.size());
}

std::string TelnetCodec::TakeNetOutput() {
  std::string out;
  out.swap(net_out_);
  return out;
}

std::vector<std::string> TelnetCodec::TakeComPortBodies() {
  std::vector<std::string> out;
  out.swap(com_port_bodies_);
  return out;
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* ev, void* self) { static_cast<TelnetCodec*>(self)->Event(ev); }

// A piece of data to its place. In place the piece lies at or after the
// place it goes to: one already there stays untouched.
void TelnetCodec::Put(std::string_view piece) {
  if (out_.string != nullptr) {
    out_.string->append(piece);
    return;
  }
  char* to = out_.at + out_.size;
  if (to != piece.data() && !piece.empty()) std::memmove(to, piece.data(), piece.size());
  out_.size += piece.size();
}

// A run of received data. Outside binary mode CR NUL stands for a bare
// CR: the NUL is dropped.
void TelnetCodec::AppendData(std::string_view run) {
  if ((out_.string == nullptr && out_.at == nullptr) || run.empty()) return;
  const bool ends_in_cr = run.back() == kCr;
  // CR NUL needs a NUL: text without one (all of a service's reports) is
  // taken whole.
  if (peer_binary_ || std::memchr(run.data(), 0, run.size()) == nullptr) {
    Put(run);
  } else {
    std::size_t start = last_was_cr_ && run.front() == '\0' ? 1 : 0;
    for (;;) {
      const std::size_t cr_nul = run.find(std::string_view("\r\0", 2), start);
      if (cr_nul == std::string_view::npos) {
        Put(run.substr(start));
        break;
      }
      Put(run.substr(start, cr_nul + 1 - start));
      start = cr_nul + 2;
    }
  }
  last_was_cr_ = ends_in_cr;
}

void TelnetCodec::Event(telnet_event_t* ev) {
  switch (ev->type) {
    case TELNET_EV_DATA: AppendData(std::string_view(ev->data.buffer, ev->data.size)); return;
    case TELNET_EV_SEND: net_out_.append(ev->data.buffer, ev->data.size); return;
    case TELNET_EV_WILL:
    case TELNET_EV_DO:
      if (ev->type == TELNET_EV_WILL && ev->neg.telopt == TELNET_TELOPT_BINARY) peer_binary_ = true;
      // The server agrees with DO to the client's WILL, and takes the
      // client's WILL as its offer.
      if (ev->neg.telopt == kTelnetComPortOption && com_port_ && (ev->type == TELNET_EV_DO) == (side_ == Side::kClient))
        com_port_agreed_ = true;
      return;
    case TELNET_EV_WONT:
    case TELNET_EV_DONT:
      if (ev->type == TELNET_EV_WONT && ev->neg.telopt == TELNET_TELOPT_BINARY) peer_binary_ = false;
      return;
    default: return;
  }
}

}  // namespace cirra
