// The two ways a run ends early. Both are thrown from wherever the run
// is and caught only by the run sequence, so every open file is flushed
// and closed and the terminal restored on the way out.
#pragma once

#include <exception>
#include <string>

namespace cirra {

// The run ends with this exit code; its message is already on the console.
class ProgramStop : public std::exception {
 public:
  explicit ProgramStop(int exit_code) : exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }
  // A signal's stop carries 128 + the signal number.
  static constexpr int kSignalBase = 128;
  bool Signalled() const { return exit_code_ > kSignalBase; }
  const char* what() const noexcept override { return "program stop"; }

 private:
  int exit_code_;
};

// A file operation failed where nothing else is foreseen: the general
// input/output failure stop. dos_error is the DOS error number (2 file not
// found, 3 path not found, 5 access denied, ...), which is also the exit
// code; where names the operation and the file.
class IoFailure : public std::exception {
 public:
  IoFailure(int dos_error, std::string where) : dos_error_(dos_error), where_(std::move(where)) {}
  int dos_error() const { return dos_error_; }
  const std::string& where() const { return where_; }
  const char* what() const noexcept override { return where_.c_str(); }

 private:
  int dos_error_;
  std::string where_;
};

}  // namespace cirra
