// The passes of the bulletin phase.
//
// Files, all text files with CR LF line ends, read under the text-file
// rules (TextReader):
//   base.$$$             capture of one report (the call writes it)
//   BullPath base ext    the bulletin, in the style's codes
//   BullPath base .ASC   the plain copy (Style 1 only)
// The bulletins and plain copies of a run are one ReplacementSet: all are
// written under temporary names first and take their names together at
// the end of the phase, so the BBS's callers see tonight's set or
// yesterday's, never half of each.
//
// Each request goes through the passes at once, capture to bulletin: its
// capture is read once, and the cleaned body (the "work file" between the
// passes) goes from the cleaning to the copy and the bulletin line by
// line, in memory (WorkLines), read back exactly as a work file on disk
// would be. No work file is written, so none is synced with the bulletins
// or left behind by a failure, and the clean-up has none to delete.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "console/text.h"
#include "platform/files.h"
#include "platform/text_reader.h"
#include "run/run_files.h"
#include "run/version.h"

namespace cirra {

struct RunContext;
struct ReportRequest;
struct StyleCodes;
class CaptureHeading;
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
bool WordIs(std::string_view line, int n, std::string_view word);

// What the next line of a capture's body is.
enum class BodyLine {
  kText,       // service text, to be cleaned and written
  kSeparator,  // word 1 "$$": the style's separator line stands for it
  kEnd,        // the end of the capture, or the closing line (word 2 "Other")
};
// What a line of a capture's body is: kSeparator when WordIs(line, 1,
// "$$"), else kEnd when WordIs(line, 2, "Other"), else kText.
BodyLine KindOfBodyLine(std::string_view line);
// The next line of a capture's body, as received (where it stands in the
// reader's buffer, until the next read): the "$$" and "Other" tests see
// the service's bytes, controls included.
BodyLine ReadBodyLine(TextReader& capture, std::string_view& line);
// A line of the service's text as it goes into a work file: proper case of
// the line as received, then controls out and code characters replaced.
// The marker, if any, is put in front afterwards.
std::string_view ServiceLine(std::string_view line, const ServiceTextGuard& guard, std::array<char, Text::kMax>& out);

// Reads the lines of a work file, as the passes after the cleaning do.
class WorkReader {
 public:
  virtual ~WorkReader() = default;
  virtual void Line(std::string_view line) = 0;
};

// The work file of one report between the passes. Each line written is
// handed to every reader as the text-file rules would read it back from
// a file of lines ended by CR LF: a CR within the line (the built-in
// markers begin with one) ends a line there, an LF right after that CR
// belongs to its line end, and a Ctrl-Z ends the file, so no later line
// is read. A line is at most 255 characters, as a file's line is read.
class WorkLines {
 public:
  void Add(WorkReader& reader) { readers_.push_back(&reader); }
  // The line and its CR LF, as WriteTextLine writes it.
  void Write(std::string_view line);
  // Text(prefix) + rest, cut at 255 characters.
  void Write(std::string_view prefix, std::string_view rest);
  // The same for a line of the service's text after ServiceLine, which
  // holds no control character (or none, after a separator): only the
  // prefix can hold a CR, so a line without one is handed on as it is.
  void WriteText(std::string_view prefix, std::string_view text);

  // A prefix looked at once for what can end a line or the file in it (a
  // style's marker or separator, put before many lines of a capture).
  struct Prefix {
    std::string_view text;  // cut at 255 characters
    bool leading_cr = false;
    bool plain = false;  // after a leading CR, no CR, LF or Ctrl-Z that ends anything
  };
  static Prefix Look(std::string_view prefix);
  // WriteText with a prefix looked at before.
  void WriteAfter(const Prefix& prefix, std::string_view text);

 private:
  void Hand(std::string_view line);
  std::vector<WorkReader*> readers_;
  bool ended_ = false;  // a Ctrl-Z was written
};

// The cleaning: a capture's body by the rules of the run's style: seven
// header lines dropped, up to the closing "Other" line, separators and
// markers in the style's codes. With heading, every line read as received
// goes there too (it keeps the first few, for the log).
void CleanCapture(const StyleCodes& codes, const ServiceTextGuard& guard, TextReader& capture, WorkLines& work,
                  CaptureHeading* heading = nullptr);

// Style 1's cleaning by the plain rules: a header length by report type,
// "THERE" header lines kept, separators and bullets without codes.
void CleanCapturePlain(const Text& report_type, const ServiceTextGuard& guard, TextReader& capture, WorkLines& work,
                       CaptureHeading* heading = nullptr);

// After the last body line of the service's "no data" report, the
// bulletin and the plain copy say so: a one-blank line, this text (the
// plain copy a blank before it) and a one-blank line.
inline constexpr std::string_view kNoDataNotice = "\xFE No Data Exists For This Report Type!";

// Style 1's plain ".ASC" copy of a work file (a member of the bulletin set):
// the title block on creation, each line of the work file, and the
// trailer at Finish.
class PlainCopy : public WorkReader {
 public:
  PlainCopy(RunContext& ctx, ReplacementSet& bulletins, const ReportRequest& request);
  void Line(std::string_view line) override;
  // The trailer, after the no-data notice when the report holds no data.
  void Finish(bool no_data = false);
  const Text& name() const { return name_; }

 private:
  RunContext& ctx_;
  Text name_;
  std::unique_ptr<WriteFile> file_;
};

// The bulletin of a work file: the title block on creation, the body code
// before each line and a page pause after every 17, the trailer at Finish.
class BulletinWriter : public WorkReader {
 public:
  BulletinWriter(RunContext& ctx, const StyleCodes& codes, ReplacementSet& bulletins, const ReportRequest& request);
  void Line(std::string_view line) override;
  // The trailer, after the no-data notice when the report holds no data.
  void Finish(bool no_data = false);
  const Text& name() const { return name_; }
  // The body lines written so far.
  long body_lines() const { return body_lines_; }

 private:
  RunContext& ctx_;
  const StyleCodes& codes_;
  Text name_;
  std::unique_ptr<WriteFile> file_;
  int counter_ = 1;
  long body_lines_ = 0;
};

// The title line, its underline and a one-blank line.
void WriteTitleBlock(const StyleCodes& codes, WriteFile& bulletin, const Text& title);
// The program and BBS lines (unless NoTrail), sponsor, closing, reset.
void WriteTrailer(RunContext& ctx, const StyleCodes& codes, WriteFile& bulletin);

// The underline of a title: a blank, one "─" less than the title's length
// and "┘" (the blank and "┘" alone for a title of 0 or 1 characters).
Text Underline(const Text& prefix, const Text& title);
// The bulletin file of a request: BullPath, base name, extension.
Text BulletinName(const RunContext& ctx, const Text& base, const Text& extension);
// How a bulletin takes its name: as DOS finds it, or with LowerExt on as
// written, so a lower-case extension replaces yesterday's upper-case one.
NameCase BulletinNameCase(const RunContext& ctx);

}  // namespace cirra
