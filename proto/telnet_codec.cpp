#include "proto/telnet_codec.h"

#include <libtelnet.h>

namespace cirra {
namespace {

// The options either side accepts; libtelnet refuses all others.
const telnet_telopt_t kAcceptedOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr char kCr = 13;
constexpr char kNul = 0;

}  // namespace

TelnetCodec::TelnetCodec(Side side) : side_(side) {
  telnet_ = telnet_init(kAcceptedOptions, &TelnetCodec::OnEvent, 0, this);
}

TelnetCodec::~TelnetCodec() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetCodec::Start() {
  if (side_ != Side::kServer) return;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
}

void TelnetCodec::Receive(std::string_view bytes, std::string& data) {
  if (bytes.empty()) return;
  data_ = &data;
  telnet_recv(telnet_, bytes.data(), bytes.size());
  data_ = nullptr;
}

void TelnetCodec::Send(std::string_view data) {
  if (data.empty()) return;
  telnet_send(telnet_, data.data(), data.size());
}

std::string TelnetCodec::TakeNetOutput() {
  std::string out;
  out.swap(net_out_);
  return out;
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
  static_cast<TelnetCodec*>(self)->Event(ev);
}

void TelnetCodec::Event(telnet_event_t* ev) {
  switch (ev->type) {
    case TELNET_EV_DATA: {
      if (data_ == nullptr) return;
      // Outside binary mode CR NUL stands for a bare CR: drop the NUL.
      for (std::size_t i = 0; i < ev->data.size; ++i) {
        char c = ev->data.buffer[i];
        bool drop = !peer_binary_ && last_was_cr_ && c == kNul;
        last_was_cr_ = c == kCr;
        if (!drop) data_->push_back(c);
      }
      return;
    }
    case TELNET_EV_SEND:
      net_out_.append(ev->data.buffer, ev->data.size);
      return;
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) peer_binary_ = true;
      return;
    case TELNET_EV_WONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) peer_binary_ = false;
      return;
    case TELNET_EV_ERROR:
      last_error_ = ev->error.msg != nullptr ? ev->error.msg : "telnet protocol error";
      return;
    default:
      return;
  }
}

}  // namespace cirra
