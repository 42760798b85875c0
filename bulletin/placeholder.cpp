// Placeholder: removed when the bulletin generation is built.
#include "bulletin/bulletin.h"
#include "run/not_built.h"

namespace cirra {
void LoadCustomColours(RunContext& ctx) { NotBuiltYet(ctx, "the custom colour style"); }
void ValidateBulletinStyle(RunContext&) {}
void CreateBulletins(RunContext& ctx) { NotBuiltYet(ctx, "the bulletin generation"); }
void CleanUp(RunContext& ctx) { NotBuiltYet(ctx, "the clean-up"); }
}  // namespace cirra
