// The custom colour file QVCOLOR.DAT of Style 5: its first seven lines,
// read under the text-file rules (platform/text_reader.h: a line ends at
// CR, an LF right after it belongs to it, a file without any CR has LF line
// ends, Ctrl-Z ends the file, a line keeps its first 255 characters), and
// line 6, the extension, given a leading "." when it has none. The program
// and the viewer both read it here.
#pragma once

#include <memory>
#include <string_view>

#include "platform/files.h"
#include "run/settings.h"

namespace cirra {

struct RunContext;

CustomColours ReadColourFile(std::unique_ptr<ReadFile> file);
// The same of the file's bytes.
CustomColours ReadColourFile(std::string_view bytes);

// Loads QVCOLOR.DAT into ctx.colours, the codes of the custom style (5).
// Called by the configuration reader each time a Style line gives 5, at
// that line. A missing file ends the run with its message and exit 1; a
// name that cannot be read (a directory) with the input/output failure
// stop.
void LoadCustomColours(RunContext& ctx);

}  // namespace cirra
