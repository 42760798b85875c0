// Writing a file so that a reader sees the old content or the new, never
// a part: the bytes go to a temporary file beside it, are synced, and the
// temporary file is renamed over the old one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cirra::sources {

// Creates the parent directories when missing. False with the reason in
// error when anything fails (the old file is then left as it was).
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string& error);

}  // namespace cirra::sources
