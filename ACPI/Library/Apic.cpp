#include <Library/Apic.h>

#include <Hal/Hal.h>

namespace {

// The select register at the base, the data window 0x10 above it.
constexpr UINT32 IO_APIC_DATA_OFFSET = 0x10;
constexpr UINT8 IO_APIC_ID_INDEX = 0;
constexpr UINT8 IO_APIC_VERSION_INDEX = 1;
// An empty slot of the window reads as all ones.
constexpr UINT8 IO_APIC_ABSENT = 0xFF;

UINT32 ReadIoApicRegister(UINT32 Address, UINT8 Index) {
  HalMmioWrite8(Address, Index);
  return HalMmioRead32(Address + IO_APIC_DATA_OFFSET);
}

}  // namespace

extern "C" {

BOOLEAN ProbeIoApic(UINT32 Address, IO_APIC_REGISTERS *Registers) {
  if (HalMmioRead8(Address) == IO_APIC_ABSENT) {
    return FALSE;
  }
  UINT32 Id = ReadIoApicRegister(Address, IO_APIC_ID_INDEX);
  UINT32 Version = ReadIoApicRegister(Address, IO_APIC_VERSION_INDEX);
  Registers->Id = static_cast<UINT8>((Id >> 24) & 0x0F);
  Registers->Version = static_cast<UINT8>(Version);
  Registers->MaxRedirEntry = static_cast<UINT8>(Version >> 16);
  return TRUE;
}
}
