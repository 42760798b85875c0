// The set-up check's look at the line a run would use: the driver
// FOSSIL.CFG names for the port, tried as far as trying touches nothing.
// The built-in modem's targets are connected to (no call is made), a
// network serial server is connected to and offered the COM-PORT option
// (no line setting, DTR left as the server has it), a serial device is
// opened and its modem lines read. Every try is bounded in time.
#pragma once

#include "platform/clock.h"
#include "program/check.h"
#include "run/settings.h"

namespace cirra {

PortFinding ProbePort(Clock& clock, int port, const Settings& settings);

}  // namespace cirra
