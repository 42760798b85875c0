// Fuzz target: the Hayes command interpreter, fed the stream of bytes and
// line events that hayes_stream.h reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "proto/hayes.h"
#include "testkit/hayes_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cirra;
  using namespace cirra::testing;
  HayesModem modem;
  std::int64_t now = 0;
  for (std::size_t i = 0; i < size; ++i) {
    HayesOutput out;
    FeedHayes(modem, data[i], now, out);
    if (HayesStepFault(modem, out) != nullptr) std::abort();
  }
  return 0;
}
