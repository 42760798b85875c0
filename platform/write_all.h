// Writing all of a run of bytes to a descriptor (a file, a terminal, a
// socket), taking partial writes and interrupted calls in its stride.
#pragma once

#include <string_view>

namespace cirra {

// Writes every byte; 0 when all went out, otherwise the errno of the write
// that failed (what was written before it stays written; a non-blocking
// descriptor that is full gives EAGAIN: nothing here ever waits).
int WriteAll(int fd, std::string_view bytes);
// The same for two runs, one after the other, in as few calls as the
// descriptor allows (writev).
int WriteAll(int fd, std::string_view first, std::string_view second);

}  // namespace cirra
