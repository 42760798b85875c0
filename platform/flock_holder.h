// Which process holds an flock on a file: for the messages that name the
// other program keeping a port or a directory.
#pragma once

#include <sys/types.h>

namespace cirra {

// The process other than this one that holds an flock on the file fd has
// open; 0 when there is none or it cannot be told (no /proc/locks).
pid_t FlockHolder(int fd);

}  // namespace cirra
