// The passes of the bulletin phase, in the order CreateBulletins runs them.
//
// Files, all text files with CR LF line ends, read under the text-file
// rules (TextReader):
//   base.$$$             capture of one report (the call writes it)
//   base.TMP             work file: the cleaned report body
//   BullPath base ext    the bulletin, in the style's codes
//   BullPath base .ASC   the plain copy (Style 1 only)
// The bulletins and plain copies of a run are one ReplacementSet: all are
// written under temporary names first and take their names together at
// the end of the phase, so the BBS's callers see tonight's set or
// yesterday's, never half of each.
#pragma once

#include <array>
#include <string_view>

#include "console/text.h"
#include "platform/files.h"
#include "platform/text_reader.h"
#include "run/run_files.h"
#include "run/version.h"

namespace cirra {

struct RunContext;
struct StyleCodes;
class ServiceTextGuard;

// The trailer's texts, one wording for the bulletins and the plain copies.
inline constexpr std::string_view kCreditFirst = "Weather Bulletins";
inline constexpr std::string_view kCreditSecond = " for the BBS Community";
inline constexpr std::string_view kBbsLabel = "Brought to you by ";

inline constexpr int kSeparatorLength = 69;
// The 69 "─" of a separator line.
Text SeparatorRule();

// WordRange(n, 1, line) == word, in one pass and without a copy (every
// captured line takes two such tests).
bool WordIs(const Text& line, int n, std::string_view word);

// What the next line of a capture's body is.
enum class BodyLine {
  kText,       // service text, to be cleaned and written
  kSeparator,  // word 1 "$$": the style's separator line stands for it
  kEnd,        // the end of the capture, or the closing line (word 2 "Other")
};
// The next line of a capture's body into `line`, as received: the "$$"
// and "Other" tests see the service's bytes, controls included.
BodyLine ReadBodyLine(TextReader& capture, Text& line);
// A line of the service's text as it goes into a work file: proper case of
// the line as received, then controls out and code characters replaced.
// The marker, if any, is put in front afterwards.
std::string_view ServiceLine(const Text& line, const ServiceTextGuard& guard, std::array<char, Text::kMax>& out);

// Captures to work files, by the rules of the run's style.
void CleanCaptures(RunContext& ctx);
// A leading "." becomes the style's marker.
Text MarkBullet(const StyleCodes& codes, const Text& line);

// Style 1: work files anew by the plain rules, then the ".ASC" copies
// (members of the bulletin set).
void AnsiPass(RunContext& ctx, ReplacementSet& bulletins);

// Work files to bulletins.
void AssembleBulletins(RunContext& ctx, ReplacementSet& bulletins);
// The title line, its underline and a one-blank line.
void WriteTitleBlock(const StyleCodes& codes, WriteFile& bulletin, const Text& title);
// The program and BBS lines (unless NoTrail), sponsor, closing, reset.
void WriteTrailer(RunContext& ctx, const StyleCodes& codes, WriteFile& bulletin);

// The underline of a title: a blank, one "─" less than the title's length
// and "┘" (the blank and "┘" alone for a title of 0 or 1 characters).
Text Underline(const Text& prefix, const Text& title);
// The bulletin file of a request: BullPath, base name, extension.
Text BulletinName(const RunContext& ctx, const Text& base, const Text& extension);

}  // namespace cirra
