// Firmware hardware accessors. Each is out of line and performs exactly one hardware access
// (one volatile load or store, one RDMSR, one CPUID), so a loader that runs this image on a
// simulated platform can trap and serve precisely these instructions and nothing else.
#include <Hal/Hal.h>

extern "C" {

__attribute__((noinline)) UINT8 EFIAPI HalMmioRead8(UINTN Address) {
  return *reinterpret_cast<volatile UINT8 *>(Address);
}

__attribute__((noinline)) VOID EFIAPI HalMmioWrite8(UINTN Address, UINT8 Value) {
  *reinterpret_cast<volatile UINT8 *>(Address) = Value;
}

__attribute__((noinline)) UINT32 EFIAPI HalMmioRead32(UINTN Address) {
  return *reinterpret_cast<volatile UINT32 *>(Address);
}

__attribute__((noinline)) VOID EFIAPI HalMmioWrite32(UINTN Address, UINT32 Value) {
  *reinterpret_cast<volatile UINT32 *>(Address) = Value;
}

__attribute__((noinline)) UINT64 EFIAPI HalReadMsr(UINT32 Index) {
  UINT32 Low;
  UINT32 High;
  __asm__ __volatile__("rdmsr" : "=a"(Low), "=d"(High) : "c"(Index));
  return (static_cast<UINT64>(High) << 32) | Low;
}

__attribute__((noinline)) VOID EFIAPI HalCpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  UINT32 Regs[4];
  __asm__ __volatile__("cpuid" : "=a"(Regs[0]), "=b"(Regs[1]), "=c"(Regs[2]), "=d"(Regs[3]) : "a"(Leaf), "c"(0U));
  if (Eax != nullptr) *Eax = Regs[0];
  if (Ebx != nullptr) *Ebx = Regs[1];
  if (Ecx != nullptr) *Ecx = Regs[2];
  if (Edx != nullptr) *Edx = Regs[3];
}
}
