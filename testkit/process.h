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
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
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
  std::string binary = program;
  pid_t pid = ::fork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    std::vector<char*> argv{binary.data()};
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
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
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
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
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(pipe_stdout ? fds[1] : out, 1);
      ::dup2(out, 2);
      if (pipe_stdout) {
        ::close(fds[0]);
        ::close(fds[1]);
      }
      std::vector<char*> argv;
      std::string p = program.string();
      argv.push_back(p.data());
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(p.c_str(), argv.data());
      ::_exit(127);
    }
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
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
