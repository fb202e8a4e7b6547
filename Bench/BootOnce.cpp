// Boots the default board once (start-up, then ReadyToBoot) and prints the peak pool bytes: the
// program valgrind's callgrind counts instructions of. No timing, so the count repeats.
#include <Host/Board/Board.h>
#include <Host/Machine.h>

#include <cstdio>

int main() {
  host::Machine Machine(host::DefaultBoard());
  EFI_STATUS Status = Machine.Boot();
  if (Status != EFI_SUCCESS) {
    std::fprintf(stderr, "the driver did not start: status 0x%llx\n", static_cast<unsigned long long>(Status));
    return 1;
  }
  Machine.ReadyToBoot();
  std::printf("PeakPoolBytes %zu\n", Machine.platform().PeakPoolBytes());
  return 0;
}
