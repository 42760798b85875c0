/*
 * Tests for the abort key, keeps the bulletin list and its key set in step, and ends the run by an
 * exception.
 */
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
  if (bulletin_keys_.insert(UpperText(dos_name).str()).second) bulletins.push_back(dos_name);
}

void RunContext::ForgetBulletinsFrom(std::size_t n) {
  if (n >= bulletins.size()) return;
  // Erased before the resize, while the names still exist; a key left behind would make
  // RecordBulletin ignore that name later.
  for (std::size_t i = n; i < bulletins.size(); ++i) bulletin_keys_.erase(UpperText(bulletins[i]).str());
  bulletins.resize(n);
}

void RunContext::Stop(int exit_code) { throw ProgramStop(exit_code); }

}  // namespace cirra
