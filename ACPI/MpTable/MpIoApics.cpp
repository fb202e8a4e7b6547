// The I/O APICs of the MP table: probed in the I/O APIC window, listed by ID, and the mapping
// from global interrupts to I/O APIC inputs.
#include <Hal/Hal.h>
#include <MpTable/MpTable.h>
#include <MpTable/StableSort.h>
#include <Tables/Madt.h>

namespace {

#define IO_APIC_DATA_OFFSET 0x10
#define IO_APIC_ID_REGISTER 0
#define IO_APIC_VERSION_REGISTER 1
#define IO_APIC_ABSENT 0xFF

UINT32 ReadIoApicRegister(UINT32 Address, UINT8 Register) {
  HalMmioWrite8(Address, Register);
  return HalMmioRead32(Address + IO_APIC_DATA_OFFSET);
}

// Global interrupt bases run on in address order over every I/O APIC found, as the MADT hands
// them out; only the first MP_MAX_IO_APICS are kept, so the kept ones get the same bases there.
VOID ProbeMpIoApics(VOID) {
  UINT32 GsiBase = 0;
  for (UINT32 Address = IO_APIC_WINDOW_BASE; Address < IO_APIC_WINDOW_END; Address += IO_APIC_WINDOW_STRIDE) {
    if (HalMmioRead8(Address) == IO_APIC_ABSENT) {
      continue;
    }
    UINT32 Id = ReadIoApicRegister(Address, IO_APIC_ID_REGISTER);
    UINT32 Version = ReadIoApicRegister(Address, IO_APIC_VERSION_REGISTER);
    UINT8 MaxRedirEntry = static_cast<UINT8>(Version >> 16);
    if (MpIoApicCount < MP_MAX_IO_APICS) {
      MpIoApicList[MpIoApicCount++] = {static_cast<UINT8>((Id >> 24) & 0x0F), static_cast<UINT8>(Version),
                                       MP_IO_APIC_FLAG_ENABLED, MaxRedirEntry, Address, GsiBase};
    }
    GsiBase += MaxRedirEntry + 1U;
  }
}

}  // namespace

extern "C" {

MP_IO_APIC_RECORD MpIoApicList[MP_MAX_IO_APICS];
UINT8 MpIoApicCount;

UINT16 AddMpIoApicEntries(VOID) {
  ProbeMpIoApics();
  StableSort(MpIoApicList, MpIoApicCount, [](CONST MP_IO_APIC_RECORD &Record) { return Record.IoApicId; });
  MP_IO_APIC_ENTRY *Entry = reinterpret_cast<MP_IO_APIC_ENTRY *>(MpCursor);
  for (UINT8 Index = 0; Index < MpIoApicCount; Index++) {
    Entry[Index].EntryType = MP_ENTRY_IO_APIC;
    Entry[Index].IoApicId = MpIoApicList[Index].IoApicId;
    Entry[Index].IoApicVersion = MpIoApicList[Index].IoApicVersion;
    Entry[Index].IoApicFlags = MpIoApicList[Index].IoApicFlags;
    Entry[Index].IoApicAddress = MpIoApicList[Index].IoApicAddress;
  }
  return MpIoApicCount;
}

// The I/O APIC whose inputs cover GlobalIrq, by the address-order bases the MADT also uses.
BOOLEAN GlobalToIoApicInput(UINT32 GlobalIrq, UINT8 *IoApicId, UINT8 *Input) {
  for (UINT8 Index = 0; Index < MpIoApicCount; Index++) {
    CONST MP_IO_APIC_RECORD *Record = &MpIoApicList[Index];
    if (GlobalIrq >= Record->GsiBase && GlobalIrq - Record->GsiBase <= Record->MaxRedirEntry) {
      *IoApicId = Record->IoApicId;
      *Input = static_cast<UINT8>(GlobalIrq - Record->GsiBase);
      return TRUE;
    }
  }
  return FALSE;
}
}
