// One TCP connection that speaks telnet: the link under both network lines
// (the built-in modem's dial and the network serial server). It looks the
// host up (a numeric address at once, a name in the resolver's thread),
// connects without blocking, trying every address in turn, sets
// TCP_NODELAY, and then moves bytes through its telnet codec: what arrives
// is read in blocks, straight into the reader's buffer where it gives one,
// and decoded where it was read; what is sent is queued as plain data and
// encoded a block at a time as the socket takes it, so that a command sent
// later still follows the data before it. A sub-negotiation that stalls
// open is given back as data. No call blocks; every time is the given
// clock's.
#pragma once

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "line/receive_buffer.h"
#include "platform/clock.h"
#include "proto/telnet_codec.h"

namespace cirra {

class TelnetLink {
 public:
  enum class State {
    kClosed,      // never opened, or closed by its owner
    kResolving,   // the name is being looked up
    kConnecting,  // a connect to one of the addresses is under way
    kUp,
    kDown,  // could not connect, or lost: error() and reason() say why
  };
  // The most bytes Queued may reach before a sender should wait.
  static constexpr std::size_t kMaxQueued = 65536;

  // com_port: the codec offers and accepts COM-PORT-OPTION.
  TelnetLink(Clock& clock, bool com_port);
  ~TelnetLink();
  TelnetLink(const TelnetLink&) = delete;
  TelnetLink& operator=(const TelnetLink&) = delete;

  // Starts a connection to host:port (whatever was before is closed). With
  // bound_ms above 0 the lookup and the connects must be done within that
  // time, or the link is down.
  void Connect(const std::string& host, std::uint16_t port, std::int64_t bound_ms = 0);
  // Drops the connection and everything queued; a lookup under way is
  // left to end in the resolver's thread.
  void Close();

  State state() const { return state_; }
  bool Up() const { return state_ == State::kUp; }
  bool Opening() const { return state_ == State::kResolving || state_ == State::kConnecting; }
  // Why the link is down: the system's error number (ECONNREFUSED when a
  // server refused, ETIMEDOUT past the bound, 0 for a lookup that failed)
  // and a reason in words.
  int error() const { return error_; }
  const std::string& reason() const { return reason_; }

  // Moves a connection under way on (the lookup done, a connect answered,
  // the bound passed); true when the state changed.
  bool Progress();

  // One read of at most kReadBlock bytes: the data decoded from it is
  // appended to data, negotiation replies are queued. Returns the number
  // of bytes read (0 when nothing was there); the far end closing, or an
  // error, puts the link down.
  std::size_t ReadOnce(std::string& data);
  static constexpr std::size_t kReadBlock = 65536;
  // The same, at most max bytes read straight into the buffer's room and
  // decoded there.
  std::size_t ReadOnce(ReceiveBuffer& data, std::size_t max);
  // A sub-negotiation open and the link quiet for the codec's stall time:
  // what it held is appended to data as plain data; true when so.
  bool EndStalledSubnegotiation(std::string& data);

  // Plain data to send (IAC doubled on the way out).
  void Send(std::string_view data);
  // A COM-PORT-OPTION command, after all data given before it.
  void SendComPort(std::string_view body);
  // Writes what the socket takes now; a send that fails puts the link down.
  void Flush();
  // Bytes given and not yet sent.
  std::size_t Queued() const { return pending_.size() + net_out_.size(); }
  // Forgets the data not yet encoded (commands and what is already encoded stay).
  void DiscardPending() { pending_.clear(); }
  // Forgets everything not yet sent.
  void DiscardQueued() {
    pending_.clear();
    net_out_.clear();
  }

  TelnetCodec& codec() { return *codec_; }
  // Sends the codec's opening negotiation. Whether the far end's first
  // bytes were that negotiation itself, as sent (a raw TCP port whose
  // device echoes what it is sent), is EchoedOpening's to say.
  void Start();
  bool EchoedOpening() const { return !opening_.empty() && first_received_ == opening_; }

  // The descriptor to wait on (with POLLIN when want_read) and, in
  // timeout_ms, the longest wait before the link wants another look.
  void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms, bool want_read);

 private:
  struct Lookup;
  struct Address {
    int family = 0, socktype = 0, protocol = 0;
    sockaddr_storage address{};
    socklen_t length = 0;
  };
  void TakeAddresses(const addrinfo* found);
  void ConnectNext(int error);
  void FinishConnect();
  void Down(int error, std::string reason);
  void CloseSocket();
  void Reap();
  // Reads at most room bytes into at and decodes them there; the data's
  // length goes to data.
  std::size_t ReadInto(char* at, std::size_t room, std::size_t& data);

  Clock& clock_;
  bool com_port_;
  State state_ = State::kClosed;
  int error_ = 0;
  std::string reason_;
  std::unique_ptr<TelnetCodec> codec_;
  std::unique_ptr<Lookup> lookup_;
  // Lookups given up (closed meanwhile) that the resolver has not ended.
  std::vector<std::unique_ptr<Lookup>> abandoned_;
  std::vector<Address> addresses_;
  std::size_t next_address_ = 0;
  std::int64_t deadline_ms_ = -1;  // -1: no bound
  int fd_ = -1;
  std::int64_t last_byte_ms_ = 0;
  std::string opening_;         // what Start sent
  std::string first_received_;  // the first bytes read, up to the opening's length
  std::string pending_;         // plain data not yet through the codec
  std::string net_out_;         // encoded bytes for the socket
};

}  // namespace cirra
