/*
 * Plays a script of timed chunks: OnConnect rewinds it, and each Pump appends what has fallen due.
 */
#include "testkit/scripted_remote.h"

#include <utility>

namespace cirra::testing {

ScriptedRemote& ScriptedRemote::SendAt(std::int64_t after_ms, std::string bytes) {
  // Not sorted by time: with 500 added before 100, both wait until 500.
  chunks_.push_back({after_ms, std::move(bytes)});
  return *this;
}

ScriptedRemote& ScriptedRemote::DropAt(std::int64_t after_ms) {
  drop_after_ms_ = after_ms;
  return *this;
}

void ScriptedRemote::OnConnect(std::int64_t now_ms) {
  connected_ms_ = now_ms;
  next_ = 0;
  ++connects_;
}

void ScriptedRemote::OnData(std::string_view bytes, std::int64_t) { received_.append(bytes); }

bool ScriptedRemote::Pump(std::int64_t now_ms, std::string& out) {
  std::int64_t since = now_ms - connected_ms_;
  while (next_ < chunks_.size() && chunks_[next_].after_ms <= since) out += chunks_[next_++].bytes;
  // Chunks due by now are already in out, even when this reports the hang-up.
  return drop_after_ms_ < 0 || since < drop_after_ms_;
}

}  // namespace cirra::testing
