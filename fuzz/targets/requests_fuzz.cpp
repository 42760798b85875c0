// Fuzz target: the request list reader and the report-type check. The
// first two bytes of the input say where REPORTS.DAT ends; the rest is
// QVREPORT.LST.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/kit.h"
#include "platform/stop.h"
#include "run/requests.h"
#include "testkit/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cirra;
  if (size < 2) return 0;
  std::size_t split = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % (size - 1);
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  fuzz::WriteFile("REPORTS.DAT", rest.substr(0, split));
  fuzz::WriteFile("QVREPORT.LST", rest.substr(split));
  fuzz::Machine m;
  try {
    ValidateReportTypes(m.ctx);
  } catch (const ProgramStop& stop) {
    if (stop.exit_code() != 1) std::abort();  // an unlisted type; nothing else stops here
  }
  ReadReportRequests requests(m.ctx);
  while (auto r = requests.Next()) {
    // Fields are words of the line: none holds a blank at its start, and the
    // type holds none at all unless it ran to the end of the line.
    if (!r->type.empty() && r->type[0] == ' ') std::abort();
    if (r->type == "!END!") std::abort();
    if (WordTotal(r->city) > 1 || WordTotal(r->base_name) > 1) std::abort();
  }
  return 0;
}
