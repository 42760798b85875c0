#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/files_linux.h"
#include "platform/stop.h"
#include "platform/text_reader.h"
#include "testkit/machine.h"

namespace cirra::testing {
namespace {

TEST(TextReader, FollowsTheTextFileRules) {
  TempDir dir;
  WriteBytes("lines.txt", "one\r\ntwo\nstill two\rthree" + std::string(300, 'x') + "\r\nfour\x1a" + "ignored");
  LinuxFileSystem fs;
  TextReader r(fs.OpenRead("LINES.TXT"));
  EXPECT_EQ(r.ReadLine(), "one");
  EXPECT_EQ(r.ReadLine(), Text(std::string_view("two\nstill two")));
  Text cut = r.ReadLine();
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(cut.substr(0, 5), "three");
  EXPECT_EQ(r.ReadLine(), "four");
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.ReadLine(), "");
  // A last line without a line end is still read; a CR LF at the end makes no extra line.
  WriteBytes("b.txt", "a\r\nlast");
  TextReader b(fs.OpenRead("b.txt"));
  EXPECT_EQ(b.ReadLine(), "a");
  EXPECT_FALSE(b.AtEnd());
  EXPECT_EQ(b.ReadLine(), "last");
  EXPECT_TRUE(b.AtEnd());
}

// A file written by a Linux editor (no CR anywhere) was read as one line;
// a file with any CR must keep the DOS rules, an inner LF included.
TEST(TextReader, FileWithoutAnyCrEndsItsLinesAtLf) {
  TempDir dir;
  LinuxFileSystem fs;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    bool lf;
  };
  const std::string big(70000, 'y');  // past the first block read
  const Case cases[] = {
      {"Style 2\nBullPath C:\\BULL\\\n\nlast", {"Style 2", "BullPath C:\\BULL\\", "", "last"}, true},
      {"one\ntwo\n\x1a"
       "after\r\n",
       {"one", "two"},
       true},
      {"a\nb\r\nc\n", {"a\nb", "c\n"}, false},
      {big + "\n" + big + "\rz", {big.substr(0, 255), "z"}, false},
      {big + "\nz\n", {big.substr(0, 255), "z"}, true},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    WriteBytes("t.txt", c.bytes);
    TextReader r(fs.OpenRead("T.TXT"));
    std::vector<std::string> got;
    while (!r.AtEnd()) got.push_back(r.ReadLine().str());
    EXPECT_EQ(got, c.lines) << c.bytes.substr(0, 40);
    EXPECT_EQ(r.LfLineEnds(), c.lf) << c.bytes.substr(0, 40);
  }
}

// The text-file rules written plainly over a whole file, for the reader
// to agree with.
std::vector<std::string> LinesByTheRules(const std::string& bytes) {
  const std::size_t stop = std::min(bytes.find('\x1a'), bytes.size());
  const bool lf = bytes.substr(0, stop).find('\r') == std::string::npos;
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < stop;) {
    const std::size_t e = std::min(bytes.find(lf ? '\n' : '\r', pos), stop);
    lines.push_back(bytes.substr(pos, std::min<std::size_t>(e - pos, 255)));
    pos = e + 1;
    if (!lf && pos < stop && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

// A file that hands out at most `step` bytes a read, so lines, line ends
// and Ctrl-Z fall on every boundary of the reader's buffer.
class TrickleFile : public ReadFile {
 public:
  TrickleFile(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  std::size_t Read(char* buf, std::size_t n) override {
    const std::size_t k = bytes_.copy(buf, std::min(n, step_), pos_);
    pos_ += k;
    return k;
  }

 private:
  std::string bytes_;
  std::size_t step_, pos_ = 0;
};

TEST(TextReader, ReadsTheSameWhateverSizeTheReadsComeIn) {
  std::mt19937 random(11);
  const char alphabet[] = {'a', 'b', ' ', '\r', '\n', '\x1a'};
  for (int round = 0; round < 300; ++round) {
    // Mostly short lines, now and then one past 255 characters or past
    // the reader's block; a Ctrl-Z in one file of six.
    std::string bytes;
    const std::size_t length = round % 10 == 0 ? 70000 + random() % 200 : random() % 700;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned r = static_cast<unsigned>(random() % 100);
      bytes += r < 80 ? alphabet[r % 3] : r < 99 || round % 6 == 0 ? alphabet[3 + r % 2] : alphabet[5];
    }
    if (round % 7 == 3) std::replace(bytes.begin(), bytes.end(), '\r', 'c');  // LF line ends
    const std::vector<std::string> want = LinesByTheRules(bytes);
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{17}, std::size_t{1} << 20}) {
      TextReader r(std::make_unique<TrickleFile>(bytes, step));
      std::vector<std::string> got;
      while (!r.AtEnd() && got.size() <= want.size()) got.push_back(std::string(r.NextLine()));
      ASSERT_EQ(got, want) << "round " << round << " step " << step;
      EXPECT_EQ(r.ReadLine(), "");
    }
  }
}

TEST(LinuxFileSystem, DosNamesFindFilesWhateverTheirCase) {
  TempDir dir;
  WriteBytes("Bull/Sub/report.ans", "x");
  LinuxFileSystem fs;
  EXPECT_TRUE(fs.FileFound("BULL\\SUB\\REPORT.ANS"));
  EXPECT_TRUE(fs.FileFound("bull\\sub"));  // a directory entry counts too
  EXPECT_FALSE(fs.FileFound("BULL\\SUB\\OTHER.ANS"));
  EXPECT_FALSE(fs.FileFound(""));
  EXPECT_EQ(fs.HostPath("bull\\sub\\REPORT.ANS"), "Bull/Sub/report.ans");
  // A drive prefix is dropped: C:\X is /X, C:X is X in the current directory.
  EXPECT_EQ(fs.HostPath("C:\\NO-SUCH-DIR\\A.TXT"), "/NO-SUCH-DIR/A.TXT");
  EXPECT_EQ(fs.HostPath("c:bull\\"), "Bull/");
  EXPECT_EQ(fs.HostPath("\\"), "/");
  // A name written in a new case creates nothing new when the file exists.
  auto w = fs.Create("BULL\\SUB\\REPORT.ANS");
  WriteTextLine(*w, "line");
  w->Close();
  EXPECT_EQ(ReadBytes("Bull/Sub/report.ans"), "line\r\n");
  fs.Delete("bull\\sub\\Report.Ans");
  EXPECT_FALSE(std::filesystem::exists("Bull/Sub/report.ans"));
}

// Another program changes the directory. The pause lets the clock tick on
// file systems whose timestamps are coarse, so the change is one the
// directory's times can show.
void BehindTheProgramsBack(const std::function<void()>& change) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  change();
}

TEST(LinuxFileSystem, CaseInsensitiveLookupFollowsEveryChangeToTheDirectory) {
  TempDir dir;
  namespace fs = std::filesystem;
  WriteBytes("Bull/keep.txt", "k");
  LinuxFileSystem files;
  // Read once so the directories' listings are held.
  EXPECT_EQ(files.HostPath("BULL\\KEEP.TXT"), "Bull/keep.txt");
  EXPECT_FALSE(files.FileFound("BULL\\NEW.TXT"));

  // Added, renamed and removed by another program.
  BehindTheProgramsBack([] { WriteBytes("Bull/New.Txt", "n"); });
  EXPECT_EQ(files.HostPath("bull\\NEW.TXT"), "Bull/New.Txt");
  BehindTheProgramsBack([] { fs::rename("Bull/New.Txt", "Bull/other.txt"); });
  EXPECT_EQ(files.HostPath("BULL\\NEW.TXT"), "Bull/NEW.TXT");
  EXPECT_EQ(files.HostPath("BULL\\OTHER.TXT"), "Bull/other.txt");
  BehindTheProgramsBack([] { fs::remove("Bull/other.txt"); });
  EXPECT_FALSE(files.FileFound("BULL\\OTHER.TXT"));
  BehindTheProgramsBack([] {
    fs::rename("Bull", "bull.old");
    fs::create_directory("BULL");
  });
  EXPECT_FALSE(files.FileFound("bull\\keep.txt"));  // a new directory of the name
  BehindTheProgramsBack([] {
    fs::remove("BULL");
    fs::rename("bull.old", "Bull");
  });

  // The program's own creates, replacements and deletes, one after another.
  for (const char* name : {"A.TMP", "b.tmp", "C.Tmp"}) files.Create(std::string("bull\\") + name)->Close();
  EXPECT_EQ(files.HostPath("BULL\\a.tmp"), "Bull/A.TMP");
  EXPECT_EQ(files.HostPath("BULL\\B.TMP"), "Bull/b.tmp");
  auto w = files.CreateReplacing("BULL\\Out.Ans");
  WriteTextLine(*w, "x");
  w->Close();
  EXPECT_EQ(files.HostPath("bull\\OUT.ANS"), "Bull/Out.Ans");
  files.Delete("BULL\\c.tmp");
  EXPECT_EQ(files.HostPath("BULL\\C.TMP"), "Bull/C.TMP");
  files.CreateReplacing("bull\\DROPPED.ANS").reset();  // dropped without Close
  EXPECT_FALSE(files.FileFound("BULL\\dropped.ans"));
  EXPECT_EQ(std::distance(fs::directory_iterator("Bull"), {}), 4);  // keep, A, b, Out: no temporaries

  // Changes by both in turn: the program's listing is not taken for current.
  BehindTheProgramsBack([] { fs::rename("Bull/A.TMP", "Bull/moved.tmp"); });
  files.Create("BULL\\D.TMP")->Close();
  EXPECT_EQ(files.HostPath("BULL\\MOVED.TMP"), "Bull/moved.tmp");
  EXPECT_EQ(files.HostPath("BULL\\d.tmp"), "Bull/D.TMP");
  EXPECT_FALSE(files.FileFound("BULL\\a.tmp"));
  // The current directory is a directory like any other.
  files.Create("Top.Dat")->Close();
  EXPECT_EQ(files.HostPath("TOP.DAT"), "Top.Dat");
  BehindTheProgramsBack([] { fs::rename("Top.Dat", "top2.dat"); });
  EXPECT_EQ(files.HostPath("TOP2.DAT"), "top2.dat");
}

TEST(LinuxFileSystem, FailuresCarryDosErrorNumbers) {
  TempDir dir;
  LinuxFileSystem fs;
  std::filesystem::create_directory("ADIR");
  WriteBytes("locked.txt", "x");
  std::filesystem::permissions("locked.txt", std::filesystem::perms::none);
  EXPECT_EQ(DosErrorOf([&] { fs.OpenRead("MISSING.TXT"); }), 2);
  EXPECT_EQ(DosErrorOf([&] { fs.OpenRead("NODIR\\A.TXT"); }), 3);
  EXPECT_EQ(DosErrorOf([&] { fs.Create("NODIR\\A.TXT"); }), 3);
  EXPECT_EQ(DosErrorOf([&] { fs.OpenRead("ADIR"); }), 5);
  EXPECT_EQ(DosErrorOf([&] { fs.Create("ADIR"); }), 5);
  EXPECT_EQ(DosErrorOf([&] { fs.Delete("ADIR"); }), 5);
  EXPECT_EQ(DosErrorOf([&] { fs.Delete("MISSING.TXT"); }), 2);
  if (::geteuid() != 0) {
    EXPECT_EQ(DosErrorOf([&] { fs.OpenRead("locked.txt"); }), 5);
  }
  // The bulletin directory is checked with the errors a file made there would get.
  EXPECT_EQ(DosErrorOf([&] { fs.CheckWritableDirectory("ADIR\\"); }), 0);
  EXPECT_EQ(DosErrorOf([&] { fs.CheckWritableDirectory("adir"); }), 0);
  EXPECT_EQ(DosErrorOf([&] { fs.CheckWritableDirectory("NODIR\\"); }), 3);
  EXPECT_EQ(DosErrorOf([&] { fs.CheckWritableDirectory("LOCKED.TXT\\"); }), 3);
  if (::geteuid() != 0) {
    std::filesystem::permissions("ADIR", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(DosErrorOf([&] { fs.CheckWritableDirectory("ADIR\\"); }), 5);
  }
  // A failure names the DOS name and the Linux path it resolved to.
  try {
    fs.OpenRead("NODIR\\A.TXT");
    ADD_FAILURE();
  } catch (const IoFailure& e) {
    EXPECT_EQ(e.where(), "open NODIR\\A.TXT (" + std::filesystem::current_path().string() + "/NODIR/A.TXT)");
  }
  EXPECT_EQ(DosErrorFromErrno(ENOSPC, true), 101);
  EXPECT_EQ(DosErrorFromErrno(EROFS, true), 150);
  EXPECT_EQ(DosErrorFromErrno(EMFILE, false), 4);
  EXPECT_EQ(DosErrorFromErrno(EIO, false), 100);
}

TEST(LinuxFileSystem, ReplacingKeepsTheOldFileUntilClose) {
  TempDir dir;
  LinuxFileSystem fs;
  WriteBytes("OUT.TXT", "old");
  {
    auto w = fs.CreateReplacing("out.txt");
    w->Write("new");
    EXPECT_EQ(ReadBytes("OUT.TXT"), "old");
    // Dropped without Close (the run stopped): the old file stays.
  }
  EXPECT_EQ(ReadBytes("OUT.TXT"), "old");
  auto w = fs.CreateReplacing("out.txt");
  w->Write("new");
  w->Close();
  EXPECT_EQ(ReadBytes("OUT.TXT"), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);  // no temporary left
}

// Small writes are held and large ones go straight out with what is held
// before them: whatever the mix of sizes, the file gets every byte in the
// order written, and a Flush puts out what is held.
TEST(LinuxFileSystem, WritesOfEverySizeReachTheFileInOrder) {
  TempDir dir;
  LinuxFileSystem fs;
  const std::size_t sizes[] = {10,     40000, 5,     70000, 1,     32767, 32768, 65535, 65536, 3,
                               200000, 0,     64000, 30000, 30000, 30000, 30000, 98303, 98304, 2000};
  std::string written;
  char next = 0;
  auto w = fs.Create("MIX.$$$");
  for (std::size_t n : sizes) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = ++next;
    w->Write(bytes);
    written += bytes;
  }
  w->Flush();
  EXPECT_TRUE(ReadBytes("MIX.$$$") == written);
  w->Write("tail");
  w->Close();
  EXPECT_TRUE(ReadBytes("MIX.$$$") == written + "tail");
}

}  // namespace
}  // namespace cirra::testing
