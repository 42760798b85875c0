/*
 * Copies the sample files into a directory and makes the bulletin directory beside them. InitSetUp
 * first does what can fail without touching the target: it reads the samples into memory and looks
 * for names already taken. Then it creates the files one by one and makes the bulletin directory
 * last. The helpers hand back a reason as text, which ends up in one refusal line with exit code
 * 1.
 */
#include "program/init.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/write_all.h"

namespace cirra {
namespace {

namespace fs = std::filesystem;

// Changes a to z and leaves other bytes alone, so the result does not depend on the locale.
std::string Upper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

// The names of dir that the program would take for one of the set-up's
// names (DOS names ignore case).
std::vector<std::string> TakenNames(const fs::path& dir) {
  std::vector<std::string> taken;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // The names in kInitFiles and kInitBulletinDir must stay in upper case, or this comparison
    // would miss them.
    const std::string upper = Upper(name);
    bool ours = upper == kInitBulletinDir;
    for (const char* file : kInitFiles) ours = ours || upper == file;
    // Keeps the spelling found on disk, so that the refusal shows "reports.dat" if that is what
    // the directory holds.
    if (ours) taken.push_back(name);
  }
  return taken;
}

// The whole of a sample file; false with the reason when it cannot be read.
bool ReadSample(const fs::path& file, std::string& bytes, std::string& why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = "cannot read the sample " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  bytes = all.str();
  return true;
}

// A new file of these bytes; never through a name that exists (O_EXCL).
bool WriteNew(const fs::path& file, const std::string& bytes, std::string& why) {
  // O_EXCL makes the test for an existing name and the creation one step, so a file that appears
  // after TakenNames has looked is still not overwritten. The umask may narrow the mode 0644.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    why = "cannot create " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  const int error = WriteAll(fd, bytes);
  // Closed whether or not the write worked, so the descriptor is not leaked. The result counts
  // because some file systems report a failed write only at close.
  const bool closed = ::close(fd) == 0;
  if (error != 0 || !closed) {
    // The error of the write goes before that of the close.
    why = "cannot write " + file.string() + ": " + std::strerror(error != 0 ? error : errno);
    return false;
  }
  return true;
}

std::string List(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : ", ") + names[i];
  return out;
}

}  // namespace

int InitSetUp(const fs::path& dir, const fs::path& samples, std::string& out) {
  auto refuse = [&](const std::string& why) {
    out += "Cirra: " + why + "; nothing was written.\n";
    return 1;
  };
  if (samples.empty()) return refuse("no samples found (share/cirra/samples beside cirra23)");
  // Filled in the order of kInitFiles: the writing loop below pairs bytes[i] with kInitFiles[i].
  std::vector<std::string> bytes;
  for (const char* name : kInitFiles) {
    std::string why;
    if (!ReadSample(samples / name, bytes.emplace_back(), why)) return refuse(why);
  }
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling link counts as existing; is_directory
  // does follow it and then refuses it.
  const bool existed = fs::exists(fs::symlink_status(dir, ec));
  if (existed && !fs::is_directory(dir, ec)) return refuse(dir.string() + " is not a directory");
  if (existed) {
    const std::vector<std::string> taken = TakenNames(dir);
    if (!taken.empty())
      return refuse(dir.string() + " already holds " + List(taken) + " and --init overwrites nothing");
  } else if (!fs::create_directories(dir, ec)) {
    return refuse("cannot make the directory " + dir.string() + ": " + ec.message());
  }

  // Written one by one; a failure takes back what this run made.
  std::vector<fs::path> made;
  // Takes the files of made away, the newest first, then gives the refusal and its exit code.
  auto undo = [&](const std::string& why) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(*it, ec);
    return refuse(why);
  };
  for (std::size_t i = 0; i < std::size(kInitFiles); ++i) {
    std::string why;
    const fs::path file = dir / kInitFiles[i];
    if (!WriteNew(file, bytes[i], why)) return undo(why);
    // Added only after WriteNew has succeeded: a name that turned out to be taken is not this
    // run's, and undo must not remove it.
    made.push_back(file);
  }
  const fs::path bull = dir / kInitBulletinDir;
  // The last step that can fail, so the directory need not go into made. mkdir also fails when the
  // name exists.
  if (::mkdir(bull.c_str(), 0755) != 0) return undo("cannot make " + bull.string() + ": " + std::strerror(errno));

  // Fixed text, not read from the samples: a change to the samples or to kInitFiles has to be made
  // here as well.
  out += "Cirra: a new set-up in " + dir.string() + ", from the samples in " + samples.string() + ":\n";
  out += "  QVCONFIG.DAT  the settings (BullPath BULL\\, port 1)\n";
  out += "  REPORTS.DAT   the reports to fetch, one a line\n";
  out += "  QVREPORT.LST  the report types the service knows\n";
  out += "  FOSSIL.CFG    port 1 the built-in modem, dialling a wxsim on 127.0.0.1:2323\n";
  out += "  BULL          the bulletin directory, empty\n";
  out += "Next: put your SysopName and BBSName in QVCONFIG.DAT, start wxsim on port 2323\n";
  out += "(the wxsim service, or wxsim --port 2323 --log wxsim.log), then run\n";
  out += "cirra23 --check in " + dir.string() + " and, when it finds no problem, cirra23.\n";
  return 0;
}

}  // namespace cirra
