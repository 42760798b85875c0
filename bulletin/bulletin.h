// Bulletin generation: the styles, the passes that turn captures into
// bulletin files, and the clean-up.
#pragma once

namespace cirra {

struct RunContext;

// Loads QVCOLOR.DAT into ctx.colours; ends the run when it is missing.
void LoadCustomColours(RunContext& ctx);

void CreateBulletins(RunContext& ctx);
void CleanUp(RunContext& ctx);

}  // namespace cirra
