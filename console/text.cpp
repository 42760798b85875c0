/*
 * Converts a Text's CP437 bytes to UTF-8 for messages, quoted in PrintTo.
 */
#include "console/text.h"

#include <ostream>

namespace cirra {

std::string ToUtf8(const Text& t) { return Cp437ToUtf8(t.view()); }

void PrintTo(const Text& t, std::ostream* os) { *os << '"' << ToUtf8(t) << '"'; }

}  // namespace cirra
