// Fuzz target: the configuration reader. The input is a QVCONFIG.DAT.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/stop.h"
#include "run/settings.h"
#include "testkit/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cirra;
  fuzz::WriteFile("QVCONFIG.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::WriteFile("QVCOLOR.DAT", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n");
  fuzz::Machine m;
  try {
    ReadSettings(m.ctx, "QVCONFIG.DAT");
  } catch (const ProgramStop&) {
    return 0;  // a stop the configuration may ask for (a style the program lacks)
  }
  const Settings& s = m.ctx.settings;
  // Every text keeps to 255 characters; a generated plane id is QV0-QV7999.
  if (s.ConfiguredPlaneID == "UNKNOWN" && (s.PlaneID.size() < 3 || s.PlaneID.size() > 6)) std::abort();
  return 0;
}
