// The platform calls the boot processor 0 whatever its place in the board's list, while the MP
// services number processors in board order. Exchanging 0 and the BSP's place maps either
// numbering onto the other.
#pragma once

#include <cstddef>

namespace host {

inline size_t SwapBootProcessor(size_t Number, size_t BspNumber) {
  if (Number == 0) return BspNumber;
  if (Number == BspNumber) return 0;
  return Number;
}

}  // namespace host
