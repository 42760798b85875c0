// What the program gets from the machine: the stand-ins for the PC and DOS.
// main wires the Linux ones; tests wire virtual ones.
#pragma once

#include "console/screen.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/fossil_driver.h"
#include "platform/keyboard.h"

namespace cirra {

struct Platform {
  Clock& clock;
  Waiter& waiter;
  Keyboard& keyboard;
  Speaker& speaker;
  Screen& screen;
  FileSystem& files;
  FossilDriver& fossil;
};

}  // namespace cirra
