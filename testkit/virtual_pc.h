// The virtual PC of the tests, fuzz targets and benchmarks, all but its
// serial driver: the virtual clock, waits and keys, a counting speaker, an
// in-memory screen, and the real files of the current directory.
#pragma once

#include "console/screen.h"
#include "platform/files_linux.h"
#include "platform/platform.h"
#include "testkit/virtual_platform.h"

namespace cirra::testing {

struct VirtualPc {
  VirtualClock clock;
  VirtualWaiter waiter{clock};
  ScriptedKeyboard keyboard{clock};
  CountingSpeaker speaker;
  Screen screen;
  LinuxFileSystem files;

  // The platform of this PC with the given serial driver.
  Platform With(FossilDriver& driver) { return Platform{clock, waiter, keyboard, speaker, screen, files, driver}; }
};

}  // namespace cirra::testing
