// The simulated platform's memory as an operating system reads it: only bytes inside a live allocation, so
// a wild table pointer is reported instead of followed.
#pragma once

#include "Memory.h"

#include <Host/Platform.h>

namespace osview {

class PlatformMemory : public PhysicalMemory {
 public:
  explicit PlatformMemory(const host::Platform &Platform) : Platform(Platform) {}
  std::optional<std::vector<uint8_t>> Read(uint64_t Address, size_t Length) const override;
  bool Released(uint64_t Address) const override;

 private:
  const host::Platform &Platform;
};

}  // namespace osview
