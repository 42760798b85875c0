// The program's version, from the build's project version.
#pragma once

#include <string_view>

namespace cirra {

inline constexpr std::string_view kProgramVersion = CIRRA_VERSION;
// The name the banner, the status monitor and the bulletins carry.
inline constexpr std::string_view kProgramName = "Cirra v" CIRRA_VERSION;

}  // namespace cirra
