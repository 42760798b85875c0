// The custom colour file of Style 5, read with the settings.
#pragma once

namespace cirra {

struct RunContext;

// Loads QVCOLOR.DAT into ctx.colours, the codes of the custom style (5).
// Called by the configuration reader each time a Style line gives 5, at
// that line. A missing file ends the run with its message and exit 1; a
// name that cannot be read (a directory) with the input/output failure
// stop. Line 6, the extension, gets a leading "." when it has none.
void LoadCustomColours(RunContext& ctx);

}  // namespace cirra
