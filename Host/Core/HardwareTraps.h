// Serving the firmware image's hardware accessors on the host. The image's accessors are one
// fixed block of instructions; the loader finds it by its bytes and makes its CPUID trap. The
// MMIO windows are kept inaccessible, so each MMIO load or store faults; RDMSR faults in user
// mode by itself. A process-wide handler checks that the fault comes from an accessor at the
// address the accessor was given, serves it from the platform's hardware and resumes after the
// instruction. Any other fault inside an image ends the process with its image offset named.
//
// The handler runs on every processor thread at once: it reads only what registration wrote
// before the image ran, takes no lock of its own and allocates nothing on a served access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace host {

class Hardware;

// Where the accessor block starts in Code: the offset, kNoAccessors, or kManyAccessors when the
// bytes occur more than once (the loader cannot tell which block the image calls).
constexpr size_t kNoAccessors = ~size_t{0};
constexpr size_t kManyAccessors = ~size_t{0} - 1;
size_t FindAccessors(std::span<const uint8_t> Code);
// Replaces the block's CPUID by an instruction that traps.
void MakeCpuidTrap(uint8_t *Block);

// Serves the image mapped at [Base, Base + Size) with its accessor block at Block (0 if none)
// from Hw. Name appears in fault reports. False, with Error set, when the MMIO windows of Hw
// cannot be kept inaccessible or no registration slot is free.
bool RegisterTrappedImage(uintptr_t Base, size_t Size, uintptr_t Block, Hardware &Hw, const std::string &Name,
                          std::string &Error);
void UnregisterTrappedImage(uintptr_t Base);

}  // namespace host
