// The telnet codec's receive path: a megabyte of service text (with an
// occasional doubled IAC) from the network to plain data, outside binary
// mode (CR NUL looked for) and in it.
#include <benchmark/benchmark.h>

#include <string>

#include "proto/telnet_codec.h"

namespace {

std::string Wire() {
  std::string line = "THE WEATHER SERVICE REPORT LINE OF SEVENTY CHARACTERS OR SO, WITH CR LF\r\n";
  std::string wire;
  while (wire.size() < (1u << 20)) {
    wire += line;
    if (wire.size() % 7 == 0) wire += "\xFF\xFF";
  }
  return wire;
}

void BM_TelnetReceive(benchmark::State& state) {
  const std::string wire = Wire();
  const bool binary = state.range(0) != 0;
  for (auto _ : state) {
    cirra::TelnetCodec codec(cirra::TelnetCodec::Side::kClient);
    std::string data;
    if (binary) codec.Receive(std::string("\xFF\xFB\0", 3), data);  // WILL BINARY
    data.reserve(wire.size());
    for (std::size_t at = 0; at < wire.size(); at += 65536)
      codec.Receive(std::string_view(wire).substr(at, 65536), data);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(wire.size()));
}
BENCHMARK(BM_TelnetReceive)->Arg(0)->Arg(1)->ArgName("binary");

}  // namespace

BENCHMARK_MAIN();
