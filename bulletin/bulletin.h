// Bulletin generation: the styles, the passes that turn captures into
// bulletin files, and the clean-up.
#pragma once

namespace cirra {

struct RunContext;

// Loads QVCOLOR.DAT into ctx.colours; ends the run when it is missing.
void LoadCustomColours(RunContext& ctx);

// Ends the run with a clear message when the Style setting names no
// bulletin style the program can write; called once the settings are read.
void ValidateBulletinStyle(RunContext& ctx);

void CreateBulletins(RunContext& ctx);
void CleanUp(RunContext& ctx);

}  // namespace cirra
