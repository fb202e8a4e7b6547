// The DSDT a board gets when its file names none, built from the board itself so that an
// operating system finds what the other tables promise: a processor object for every MADT
// processor, each PCI root bridge with the bus and address windows it decodes, and the Super I/O
// devices and names the ready-to-boot patching looks for.
#pragma once

#include <Host/Board/Board.h>

#include <cstdint>
#include <vector>

namespace host {

// The _OSC control bits a PCI Express root bridge can grant, by their board-file names.
struct OscControlName {
  const char *Name;
  uint32_t Bit;
};
extern const OscControlName OscControlNames[7];

std::vector<uint8_t> GenerateDsdt(const Board &B);

}  // namespace host
