// Fuzz target: the telnet codec. The input is what a peer sends, fed to a
// client and a server codec in two pieces; then the input as plain data
// goes through a sending and a receiving codec and must come out whole
// (outside binary mode a NUL after CR is dropped, as sent CR NUL means CR).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
    codec.TakeNetOutput();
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
