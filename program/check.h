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

namespace cirra {

// What serves a port (1 the first): a description, and a problem when it
// could not serve a run now; notes are printed as they are.
struct PortFinding {
  std::string what;
  std::string problem;
  std::vector<std::string> notes;
};
using PortProbe = std::function<PortFinding(int port)>;

// The report on the configuration file config_file_name, as UTF-8 lines,
// into out; returns the exit code.
int CheckSetUp(Clock& clock, FileSystem& files, const Text& config_file_name, const PortProbe& probe,
               std::string& out);

}  // namespace cirra
