#include "run/context.h"

#include "console/kit.h"
#include "platform/stop.h"
#include "run/exits.h"

namespace cirra {

void RunContext::CheckEsc() {
  if (!platform.keyboard.KeyPressed()) return;
  if (platform.keyboard.KeyRead() == kKeyEsc) AbortByUser(*this);
}

void RunContext::RecordBulletin(const Text& dos_name) {
  // Names are found without regard to case: two spellings are one file.
  const Text upper = UpperText(dos_name);
  for (const Text& made : bulletins)
    if (UpperText(made) == upper) return;
  bulletins.push_back(dos_name);
}

void RunContext::Stop(int exit_code) { throw ProgramStop(exit_code); }

}  // namespace cirra
