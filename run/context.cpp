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
  const std::string_view name = dos_name.view();
  auto same = [&](const Text& made) {
    const std::string_view m = made.view();
    if (m.size() != name.size()) return false;
    for (std::size_t i = 0; i < m.size(); ++i)
      if (UpperChar(m[i]) != UpperChar(name[i])) return false;
    return true;
  };
  for (const Text& made : bulletins)
    if (same(made)) return;
  bulletins.push_back(dos_name);
}

void RunContext::Stop(int exit_code) { throw ProgramStop(exit_code); }

}  // namespace cirra
