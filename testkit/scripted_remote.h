// A far end for tests: sends given bytes at given times after the answer
// and may hang up; keeps what it was sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wxsim/remote_end.h"

namespace cirra::testing {

class ScriptedRemote : public wxsim::RemoteEnd {
 public:
  // Sends the bytes after_ms after each answer.
  ScriptedRemote& SendAt(std::int64_t after_ms, std::string bytes);
  // Hangs up after_ms after each answer.
  ScriptedRemote& DropAt(std::int64_t after_ms);

  void OnConnect(std::int64_t now_ms) override;
  void OnData(std::string_view bytes, std::int64_t now_ms) override;
  bool Pump(std::int64_t now_ms, std::string& out) override;

  const std::string& received() const { return received_; }
  int connects() const { return connects_; }

 private:
  struct Chunk {
    std::int64_t after_ms;
    std::string bytes;
  };
  std::vector<Chunk> chunks_;
  std::int64_t drop_after_ms_ = -1;
  std::int64_t connected_ms_ = 0;
  std::size_t next_ = 0;
  std::string received_;
  int connects_ = 0;
};

}  // namespace cirra::testing
