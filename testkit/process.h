// Built programs run as child processes for the black-box tests: started
// in a directory with their output in a file, waited for with a bound,
// signalled, always reaped.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cirra::testing {

// build/ of this tree (cirra_test passes it in CIRRA_BUILD_DIR).
inline std::filesystem::path BuildDir() {
  const char* dir = std::getenv("CIRRA_BUILD_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::current_path();
}

// The built cirra23, or empty when CIRRA_BUILD_DIR is not set.
inline std::string Cirra23() {
  const char* dir = std::getenv("CIRRA_BUILD_DIR");
  return dir == nullptr ? std::string() : std::string(dir) + "/cirra23";
}

// The output of a shell command.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

struct Captured {
  int exit_code = -1;  // 1000 + signal when a signal ended it
  std::string out;     // stdout and stderr together
};

// Where a started child's standard descriptors go (each dup'ed onto 0, 1
// and 2 in the child; -1 for input is /dev/null, -1 for error is output)
// and the directory it starts in (empty: the current one).
struct ChildIo {
  int in = -1;
  int out = -1;
  int err = -1;
  std::filesystem::path dir;
};

// Standard output (and, unless err is given, standard error) to out, in
// dir; standard input /dev/null.
inline ChildIo OutputTo(int out, int err = -1, std::filesystem::path dir = {}) {
  ChildIo io;
  io.out = out;
  io.err = err;
  io.dir = std::move(dir);
  return io;
}

// Starts program with args (argv[0] the program) with no signal blocked
// and the descriptors of io; every other descriptor the caller lists in
// close_in_child is closed in the child. The child's pid, or -1.
inline pid_t StartProcess(const std::string& program, const std::vector<std::string>& args, const ChildIo& io,
                          const std::vector<int>& close_in_child = {}) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!io.dir.empty() && ::chdir(io.dir.c_str()) != 0) ::_exit(127);
  const int in = io.in >= 0 ? io.in : ::open("/dev/null", O_RDONLY);
  ::dup2(in, 0);
  if (io.out >= 0) ::dup2(io.out, 1);
  const int err = io.err >= 0 ? io.err : io.out;
  if (err >= 0) ::dup2(err, 2);
  for (int fd : close_in_child) ::close(fd);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// A wait status as an exit code, signal_base + the signal for a signal.
inline int ExitCodeOf(int status, int signal_base = 128) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : signal_base + WTERMSIG(status);
}

// Waits for the child at most bound: its exit code (128 + signal for a
// signal), or -1 when it still runs then (it is killed and reaped).
inline int WaitOrKill(pid_t pid, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return ExitCodeOf(status);
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Runs program with args in the current directory, standard input
// /dev/null and standard output a pipe (no terminal), and collects its
// output; `when` is called with the output so far and the child's pid each
// time more arrives. A child still running after bound is killed and the
// test fails.
inline Captured RunCaptured(const std::string& program, const std::vector<std::string>& args,
                            std::chrono::seconds bound,
                            const std::function<void(const std::string&, pid_t)>& when = {}) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  const pid_t pid = StartProcess(program, args, OutputTo(out[1]), {out[0], out[1]});
  ::close(out[1]);
  Captured r;
  auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[4096];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      r.out.append(buf, static_cast<std::size_t>(n));
      if (when) when(r.out, pid);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << program << " did not end";
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exit_code = ExitCodeOf(status, 1000);
  return r;
}

inline std::string FileText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class Child {
 public:
  // Runs program with args in dir; stdout and stderr go to output (or,
  // with a pipe_stdout, stdout to a pipe read by ReadLine).
  Child(const std::filesystem::path& program, std::vector<std::string> args, const std::filesystem::path& dir,
        const std::filesystem::path& output, bool pipe_stdout = false) {
    int fds[2] = {-1, -1};
    if (pipe_stdout && ::pipe(fds) != 0) return;
    // A relative output is taken in dir, where the child runs.
    const std::filesystem::path file = output.is_relative() ? dir / output : output;
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = StartProcess(program.string(), args, OutputTo(pipe_stdout ? fds[1] : out, out, dir),
                        pipe_stdout ? std::vector<int>{fds[0], fds[1]} : std::vector<int>{});
    if (out >= 0) ::close(out);
    if (pipe_stdout) {
      ::close(fds[1]);
      out_fd_ = fds[0];
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // A line of the piped stdout; empty at its end.
  std::string ReadLine() {
    std::string line;
    char c;
    while (::read(out_fd_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  // The exit code (128 + signal for a signal), or -1 after the bound.
  int Wait(std::chrono::seconds bound) {
    auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        return ExitCodeOf(status);
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool reaped_ = false;
};

// build/wxsim started in dir on a free loopback port ("--port 0
// --print-port", then options), its output in dir/out; the first line it
// prints (ReadLine) is the port.
inline std::unique_ptr<Child> StartWxsim(const std::filesystem::path& dir, const std::vector<std::string>& options,
                                         const std::filesystem::path& out = "wx.out") {
  std::vector<std::string> args = {"--port", "0", "--print-port"};
  args.insert(args.end(), options.begin(), options.end());
  return std::make_unique<Child>(BuildDir() / "wxsim", args, dir, dir / out, true);
}

// Polls until the file holds the text, for at most bound.
inline bool WaitForText(const std::filesystem::path& file, const std::string& text, std::chrono::seconds bound) {
  auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (FileText(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A process that holds the device open with an flock until it is killed.
struct DeviceHolder {
  explicit DeviceHolder(const std::string& device) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid = ::fork();
    if (pid == 0) {
      int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      ::flock(fd, LOCK_EX);
      char c = 'x';
      (void)!::write(ready[1], &c, 1);
      ::pause();
      ::_exit(0);
    }
    char c;
    ::close(ready[1]);
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
  }
  ~DeviceHolder() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
};

}  // namespace cirra::testing
