// The passes of the bulletin phase, in the order CreateBulletins runs them.
//
// Files, all text files with CR LF line ends, read under the text-file
// rules (TextReader):
//   base.$$$             capture of one report (the call writes it)
//   base.TMP             work file: the cleaned report body
//   BullPath base ext    the bulletin, in the style's codes
//   BullPath base .ASC   the plain copy (Style 1 only)
// Bulletins and plain copies are written under a temporary name and
// renamed over the old file when complete, so a failure leaves the
// earlier bulletin in place for the BBS's callers.
#pragma once

#include <string_view>

#include "console/text.h"
#include "platform/files.h"
#include "run/version.h"

namespace cirra {

struct RunContext;
struct StyleCodes;

// The trailer's texts, one wording for the bulletins and the plain copies.
inline constexpr std::string_view kCreditFirst = "Weather Bulletins";
inline constexpr std::string_view kCreditSecond = " for the BBS Community";
inline constexpr std::string_view kBbsLabel = "Brought to you by ";

inline constexpr int kSeparatorLength = 69;
// The 69 "─" of a separator line.
Text SeparatorRule();

// The escape character reaches no bulletin from the service's text: it is
// dropped from every captured line, so no terminal control sequence sent
// by the service is passed on to the BBS's callers.
void DropEscapes(Text& line);

// WordRange(n, 1, line) == word, in one pass and without a copy (every
// captured line takes two such tests).
bool WordIs(const Text& line, int n, std::string_view word);

// The next line of a capture's body into `line`: escapes dropped, a "$$"
// segment end made the separator. False at the end of the capture or at
// the closing line (second word "Other"), which ends the body.
bool ReadBodyLine(TextReader& capture, Text& line, const Text& separator);

// Captures to work files, by the rules of the run's style.
void CleanCaptures(RunContext& ctx);
// A leading "." becomes the style's marker.
Text MarkBullet(const StyleCodes& codes, const Text& line);

// Style 1: work files anew by the plain rules, then the ".ASC" copies.
void AnsiPass(RunContext& ctx);

// Work files to bulletins.
void AssembleBulletins(RunContext& ctx);
// The title line, its underline and a one-blank line.
void WriteTitleBlock(const StyleCodes& codes, WriteFile& bulletin, const Text& title);
// The program and BBS lines (unless NoTrail), sponsor, closing, reset.
void WriteTrailer(RunContext& ctx, const StyleCodes& codes, WriteFile& bulletin);

// The underline of a title: a blank, one "─" less than the title's length
// and "┘" (the blank and "┘" alone for a title of 0 or 1 characters).
Text Underline(const Text& prefix, const Text& title);
// The bulletin file of a request: BullPath, base name, extension.
Text BulletinName(const RunContext& ctx, const Text& base, const Text& extension);
// Capture and work file names of a base name.
Text CaptureName(const Text& base);
Text WorkName(const Text& base);

}  // namespace cirra
