// A test helper for the real-terminal test: reads keys with LinuxKeyboard
// and prints their codes until q (or 10 s), then restores the terminal.
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "platform/keyboard_linux.h"
#include "platform/linux_platform.h"

int main() {
  cirra::LinuxClock clock;
  cirra::LinuxKeyboard keyboard(STDIN_FILENO, clock);
  std::printf("ready\n");
  std::fflush(stdout);
  const auto end = clock.NowMs() + 10000;
  while (clock.NowMs() < end) {
    if (!keyboard.KeyPressed()) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      ::poll(&p, 1, 10);
      keyboard.PollSoon();
      continue;
    }
    int key = keyboard.KeyRead();
    if (key == 'q') break;
    std::printf("%d ", key);
    std::fflush(stdout);
  }
  std::printf("\nend\n");
  return 0;
}
