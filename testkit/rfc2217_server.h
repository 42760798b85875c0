// A network serial server of the tests: it speaks RFC 2217 on loopback,
// with a FOSSIL driver (the simulated modem) standing for the modem on its
// serial port. Its own thread answers the telnet and COM-PORT-OPTION
// negotiation at once, so a client can wait for an answer; the test's
// thread moves the bytes to and from the modem (Pump, from the virtual
// waiter), so the modem lives on the virtual clock of the run. Faults are
// scripted: refusing the option, answering nothing, answering SET-CONTROL
// with another value, a banner, a flood of notifications, a flood of data
// (from the start, or once the client has sent a text), a carrier that
// drops, a connection that closes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fossil_driver.h"
#include "proto/com_port.h"
#include "proto/telnet_codec.h"
#include "testkit/fossil_calls.h"
#include "testkit/net.h"

namespace cirra::testing {

// The line a flood repeats.
inline constexpr std::string_view kFloodLine = "FLOOD OF THE LINE, NO PROMPT IN IT\r\n";

struct Rfc2217ServerOptions {
  bool refuse_com_port = false;
  bool silent = false;            // answers no negotiation and no command
  int control_answer_offset = 0;  // SET-CONTROL answered with value + this
  bool answer_dtr = true;         // answers SET-CONTROL 8 and 9 at all
  std::string banner;             // data sent as the connection opens
  bool ipv6 = false;              // listens on ::1 instead of 127.0.0.1
  int flood = 0;                  // extra NOTIFY-MODEMSTATE per data block
  // A flood of data: flood_bytes of flood_line over and over, sent as fast as the client takes
  // it, from the moment the client has sent flood_after (empty: from the
  // connection, before any answer). What the server would answer
  // meanwhile follows the flood.
  std::size_t flood_bytes = 0;
  std::string flood_after;
  std::string flood_line = std::string(kFloodLine);  // as sent, telnet commands and all
  // How long the server's thread takes to take a connection up, as a
  // server on a loaded machine may.
  int accept_delay_ms = 0;
};

class Rfc2217Server {
 public:
  Rfc2217Server(FossilDriver& modem, Rfc2217ServerOptions options = {})
      : modem_(modem), options_(options), listener_(options.ipv6) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Serve(); });
  }
  ~Rfc2217Server() {
    stop_ = true;
    thread_.join();
    if (client_fd_ >= 0) ::close(client_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  Rfc2217Server(const Rfc2217Server&) = delete;
  Rfc2217Server& operator=(const Rfc2217Server&) = delete;

  int port() const { return listener_.port(); }
  std::string address() const { return (options_.ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(listener_.port()); }
  // False when the loopback address could not be bound (no IPv6).
  bool listening() const { return listener_.listening(); }

  // The test's side: what the client sent goes to the modem, what the
  // modem has goes to the client, DTR changes reach the modem, and a
  // change of the modem's carrier is notified. Each way is settled first
  // (the server's thread has taken and sent everything), so that the
  // virtual clock does not run ahead of the bytes.
  void Pump() {
    Settle();
    PumpModem();
    // A full wake pipe already wakes the thread: a write that fails is moot.
    [[maybe_unused]] const ssize_t woke = ::write(wake_[1], "w", 1);
    Settle();
  }

 private:
  bool Settled() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A connection waiting to be taken up is not settled: the virtual
    // clock would run on while nothing answers it.
    if (client_fd_ < 0) {
      pollfd waiting{listener_.fd(), POLLIN, 0};
      return ::poll(&waiting, 1, 0) <= 0;
    }
    int unread = 0;
    ::ioctl(client_fd_, FIONREAD, &unread);
    const bool to_tell = modem_carrier_ != told_carrier_ && (mask_ & comport::kModemCarrier) != 0 && !options_.silent;
    return unread == 0 && from_modem_.empty() && raw_.empty() && !to_tell && !busy_;
  }
  void Settle() {
    for (int i = 0; i < 20000 && !Settled(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(5));
  }
  void PumpModem() {
    std::string to_modem;
    std::vector<bool> dtr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      to_modem.swap(to_modem_);
      dtr.swap(dtr_to_modem_);
    }
    for (bool on : dtr) Call(kFossilDtr, on ? 1 : 0);
    for (char c : to_modem) Call(kFossilSendChar, static_cast<std::uint8_t>(c));
    std::string from_modem;
    for (int i = 0; i < 65536; ++i) {
      Registers st = Call(kFossilStatus);
      if ((st.ah() & kStatusDataReadyAh) == 0) break;
      from_modem.push_back(static_cast<char>(Call(kFossilReceiveChar).al()));
    }
    const bool carrier = (Call(kFossilStatus).al() & kStatusCarrierAl) != 0 && !dropped_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dropped_) from_modem_ += from_modem;
    modem_carrier_ = carrier;
  }

 public:
  // The modem's carrier drops (the far end hung up); no more data passes.
  void DropCarrier() {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped_ = true;
    modem_carrier_ = false;
  }
  // The server closes the connection as a server does that has read what
  // came before it: the client sees an end, not a reset (a close with
  // bytes unread sends RST). It returns once the connection is closed, so
  // nothing the client sends can fall between the last read and the close.
  void Disconnect() {
    disconnect_ = true;
    [[maybe_unused]] const ssize_t woke = ::write(wake_[1], "w", 1);
    for (int i = 0; i < 20000 && disconnect_; ++i) std::this_thread::sleep_for(std::chrono::microseconds(5));
  }

  // Everything the client sent, as received.
  std::vector<comport::Message> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  // The SET-CONTROL values the client sent, in order.
  std::vector<int> Controls() {
    std::vector<int> out;
    for (const auto& m : Commands()) {
      if (m.command == comport::kSetControl && m.Byte()) out.push_back(*m.Byte());
    }
    return out;
  }
  std::optional<std::uint32_t> Speed() {
    std::optional<std::uint32_t> speed;
    for (const auto& m : Commands()) {
      if (m.command == comport::kSetBaudrate) speed = m.Baudrate();
    }
    return speed;
  }
  std::string DataFromClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_from_client_;
  }
  // Sends bytes to the client as they stand (telnet commands included).
  void SendRaw(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    raw_ += bytes;
  }
  bool Connected() const { return connected_; }
  int Connections() const { return connections_; }
  // The flood's bytes the client has been sent so far.
  std::size_t FloodSent() const { return flood_sent_; }

 private:
  Registers Call(std::uint8_t function, std::uint8_t argument = 0) { return FossilCall(modem_, function, argument); }

  void Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && client_fd_ >= 0) {
      ssize_t n = ::send(client_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // Sends what the socket takes of the flood now; once it is all out,
  // what was held back behind it.
  void Flood() {
    if (flood_text_.empty()) {
      while (flood_text_.size() < 65536) flood_text_ += options_.flood_line;
    }
    while (flood_left_ > 0 && client_fd_ >= 0) {
      const std::size_t at = flood_sent_ % flood_text_.size();
      const std::size_t take = std::min(flood_left_, flood_text_.size() - at);
      const ssize_t n = ::send(client_fd_, flood_text_.data() + at, take, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return;
      flood_left_ -= static_cast<std::size_t>(n);
      flood_sent_ += static_cast<std::size_t>(n);
    }
    if (flood_left_ == 0 && !behind_flood_.empty()) {
      Send(behind_flood_);
      behind_flood_.clear();
    }
  }

  void Notify(std::uint8_t state) { codec_->SendComPort(comport::EncodeByte(comport::kNotifyModemstate, state, true)); }

  void Handle(const std::string& body) {
    auto m = comport::Parse(body);
    if (!m) return;
    commands_.push_back(*m);
    if (m->command == comport::kSetControl && m->Byte()) {
      const int v = *m->Byte();
      if (v == comport::kControlDtrOn || v == comport::kControlDtrOff) {
        dtr_to_modem_.push_back(v == comport::kControlDtrOn);
        if (!options_.answer_dtr) return;
      }
      if (!options_.silent) {
        codec_->SendComPort(comport::EncodeByte(comport::kSetControl,
                                                static_cast<std::uint8_t>(v + options_.control_answer_offset), true));
      }
      return;
    }
    if (options_.silent) return;
    if (m->command == comport::kSetModemstateMask) {
      mask_ = m->Byte().value_or(0);
      codec_->SendComPort(comport::Encode(m->command, m->value, true));
      Notify(told_carrier_ ? comport::kModemCarrier : 0);
      return;
    }
    codec_->SendComPort(comport::Encode(m->command, m->value, true));
  }

  void Serve() {
    while (!stop_) {
      if (disconnect_) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_fd_ >= 0) {
          char unread[4096];
          while (::recv(client_fd_, unread, sizeof unread, MSG_DONTWAIT) > 0) {
          }
          ::close(client_fd_);
          client_fd_ = -1;
          connected_ = false;
        }
        disconnect_ = false;
      }
      pollfd p[3] = {{listener_.fd(), POLLIN, 0},
                     {wake_[0], POLLIN, 0},
                     {client_fd_, static_cast<short>(POLLIN | (flood_left_ > 0 ? POLLOUT : 0)), 0}};
      ::poll(p, client_fd_ >= 0 ? 3 : 2, 2);
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
      if ((p[0].revents & POLLIN) != 0 && client_fd_ < 0) {
        if (options_.accept_delay_ms > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(options_.accept_delay_ms));
        const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        std::lock_guard<std::mutex> lock(mutex_);
        client_fd_ = fd;
        if (client_fd_ >= 0) {
          ++connections_;
          connected_ = true;
          codec_ = std::make_unique<TelnetCodec>(TelnetCodec::Side::kServer, !options_.refuse_com_port);
          if (!options_.silent) codec_->Start();
          std::string out = codec_->TakeNetOutput();
          if (options_.silent) out.clear();
          codec_->Send(options_.banner);
          out += codec_->TakeNetOutput();
          Send(out);
          flood_started_ = options_.flood_bytes > 0 && options_.flood_after.empty();
          if (flood_started_) flood_left_ = options_.flood_bytes;
        }
      }
      if (client_fd_ < 0) continue;
      Flood();
      std::string out;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        char buf[65536];
        ssize_t n = ::recv(client_fd_, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          ::close(client_fd_);
          client_fd_ = -1;
          connected_ = false;
          continue;
        }
        if (n > 0) {
          std::string data;
          codec_->Receive(std::string_view(buf, static_cast<std::size_t>(n)), data);
          std::string replies = codec_->TakeNetOutput();
          if (!options_.silent) out += replies;
          data_from_client_ += data;
          to_modem_ += data;
          if (!flood_started_ && options_.flood_bytes > 0 &&
              data_from_client_.find(options_.flood_after) != std::string::npos) {
            flood_started_ = true;
            flood_left_ = options_.flood_bytes;
          }
          for (const std::string& body : codec_->TakeComPortBodies()) Handle(body);
        }
        if (modem_carrier_ != told_carrier_ && (mask_ & comport::kModemCarrier) != 0 && !options_.silent) {
          told_carrier_ = modem_carrier_;
          Notify(static_cast<std::uint8_t>((told_carrier_ ? comport::kModemCarrier : 0) | comport::kModemCarrierDelta));
        }
        if (!from_modem_.empty()) {
          for (int i = 0; i < options_.flood; ++i) Notify(told_carrier_ ? comport::kModemCarrier : 0);
          codec_->Send(from_modem_);
          from_modem_.clear();
        }
        out += codec_->TakeNetOutput();
        out += raw_;
        raw_.clear();
        if (flood_left_ > 0) {
          behind_flood_ += out;
          out.clear();
        }
        busy_ = !out.empty();
      }
      Send(out);
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
    }
  }

  FossilDriver& modem_;
  Rfc2217ServerOptions options_;
  LoopbackListener listener_;
  int client_fd_ = -1;
  int wake_[2] = {-1, -1};
  bool busy_ = false;  // the server's thread holds bytes not yet sent
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> disconnect_{false};
  std::atomic<bool> connected_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::unique_ptr<TelnetCodec> codec_;
  std::string to_modem_, from_modem_, data_from_client_, raw_;
  std::vector<bool> dtr_to_modem_;
  std::vector<comport::Message> commands_;
  int mask_ = 0;
  bool modem_carrier_ = false;
  bool told_carrier_ = false;
  bool dropped_ = false;
  bool flood_started_ = false;
  std::size_t flood_left_ = 0;
  std::atomic<std::size_t> flood_sent_{0};
  std::string behind_flood_;
  std::string flood_text_;
};

}  // namespace cirra::testing
