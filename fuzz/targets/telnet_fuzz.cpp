// Fuzz target: the telnet codec and the COM-PORT-OPTION messages. The
// input is what a peer sends, fed to a client and a server codec in two
// pieces (into a string, and again where the pieces stand, which must give
// the same data and replies), and to a COM-PORT client whose open
// sub-negotiation is then taken as stalled; no more data may come out than
// went in. Each COM-PORT body received, and the input itself, goes through
// the message parser; a message it reads is encoded back to the same
// bytes. Then the input as plain data goes through a sending and a
// receiving codec and must come out whole (outside binary mode a NUL after
// CR is dropped, as sent CR NUL means CR), and through a COM-PORT body sent
// and received.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "proto/com_port.h"
#include "proto/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cirra;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = size == 0 ? 0 : data[0] % size;

  for (auto side : {TelnetCodec::Side::kClient, TelnetCodec::Side::kServer}) {
    TelnetCodec codec(side);
    codec.Start();
    std::string got;
    codec.Receive(input.substr(0, cut), got);
    codec.Receive(input.substr(cut), got);
    if (got.size() > size) std::abort();
    TelnetCodec in_place(side);
    in_place.Start();
    std::string block(input), decoded;
    const std::size_t first = in_place.ReceiveInPlace(block.data(), cut);
    if (first > cut) std::abort();
    decoded.append(block, 0, first);
    const std::size_t second = in_place.ReceiveInPlace(block.data() + cut, size - cut);
    if (second > size - cut) std::abort();
    decoded.append(block, cut, second);
    if (decoded != got || in_place.TakeNetOutput() != codec.TakeNetOutput()) std::abort();
  }

  auto parse = [](std::string_view body) {
    auto m = comport::Parse(body);
    if (!m) return;
    if (comport::Describe(*m).empty()) std::abort();
    if (comport::Encode(m->command, m->value) != body) std::abort();
  };
  parse(input);
  {
    TelnetCodec codec(TelnetCodec::Side::kClient, true);
    codec.Start();
    std::string got;
    codec.Receive(input.substr(0, cut), got);
    for (const std::string& body : codec.TakeComPortBodies()) parse(body);
    codec.Receive(input.substr(cut), got);
    codec.EndStalledSubnegotiation(got);
    for (const std::string& body : codec.TakeComPortBodies()) {
      if (body.size() > TelnetCodec::kMaxKeptBody) std::abort();
      parse(body);
    }
    if (got.size() > size) std::abort();
    if (codec.InSubnegotiation()) std::abort();
  }
  {
    TelnetCodec client(TelnetCodec::Side::kClient, true);
    TelnetCodec server(TelnetCodec::Side::kServer, true);
    const std::string body = std::string(1, '\x65') + std::string(input.substr(0, TelnetCodec::kMaxKeptBody - 1));
    server.SendComPort(body);
    std::string got;
    client.Receive(server.TakeNetOutput(), got);
    const auto bodies = client.TakeComPortBodies();
    if (!got.empty() || bodies.size() != 1 || bodies[0] != body) std::abort();
  }

  TelnetCodec sender(TelnetCodec::Side::kServer);
  TelnetCodec receiver(TelnetCodec::Side::kClient);
  sender.Send(input);
  std::string wire = sender.TakeNetOutput();
  std::string got;
  receiver.Receive(wire.substr(0, cut), got);
  receiver.Receive(wire.substr(cut), got);
  std::string expected;
  for (std::size_t i = 0; i < size; ++i) {
    if (input[i] == '\0' && i > 0 && input[i - 1] == '\r') continue;
    expected.push_back(input[i]);
  }
  if (got != expected) std::abort();
  return 0;
}
