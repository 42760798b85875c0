// cirra23 --check [configfile]: every start-up check of a run, without
// opening the port for dialling and without writing any file; one line for
// each problem found, and the exit code a run would start with (0 when it
// would start, 1 otherwise).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "run/settings.h"

namespace cirra {

// What serves a port (1 the first): a description, and a problem when it
// could not serve a run now (no driver); notes are printed as they are,
// before it. Trying the line adds what it found, a note each, after the
// port's line: a run would still start, but its call may not get through.
struct PortFinding {
  std::string what;
  std::string problem;
  std::vector<std::string> notes;
  std::vector<std::string> tried;
};
// The port the settings name, and the settings (the dial command among them).
using PortProbe = std::function<PortFinding(int port, const Settings& settings)>;

// The report on the configuration file config_file_name, as UTF-8 lines,
// into out; returns the exit code.
int CheckSetUp(Clock& clock, FileSystem& files, const Text& config_file_name, const PortProbe& probe, std::string& out);

}  // namespace cirra
