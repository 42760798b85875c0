#include "run/context.h"

#include "platform/stop.h"
#include "run/exits.h"

namespace cirra {

void RunContext::CheckEsc() {
  if (!platform.keyboard.KeyPressed()) return;
  if (platform.keyboard.KeyRead() == kKeyEsc) AbortByUser(*this);
}

void RunContext::Stop(int exit_code) { throw ProgramStop(exit_code); }

}  // namespace cirra
