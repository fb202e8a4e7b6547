// The I/O APICs of the MP table: probed in the I/O APIC window, listed by ID, and the mapping
// from global interrupts to I/O APIC inputs.
#include <MpTable/MpIoApics.h>

#include <Library/Apic.h>
#include <MpTable/MpTableBuilder.h>
#include <MpTable/StableSort.h>

namespace {

// Global interrupt bases run on in address order over every I/O APIC found, as the MADT hands
// them out; only the first MP_MAX_IO_APICS are kept, so the kept ones get the same bases there.
VOID ProbeMpIoApics(VOID) {
  UINT32 GsiBase = 0;
  gMpIoApicCount = 0;
  for (UINT32 Address = IO_APIC_WINDOW_BASE; Address < IO_APIC_WINDOW_END; Address += IO_APIC_WINDOW_STRIDE) {
    IO_APIC_REGISTERS Found;
    if (!ProbeIoApic(Address, &Found)) {
      continue;
    }
    if (gMpIoApicCount < MP_MAX_IO_APICS) {
      gMpIoApicList[gMpIoApicCount++] = {Found.Id, Found.Version, MP_IO_APIC_FLAG_ENABLED, Found.MaxRedirEntry, Address,
                                       GsiBase};
    }
    GsiBase += Found.MaxRedirEntry + 1U;
  }
}

}  // namespace

extern "C" {

MP_IO_APIC_RECORD gMpIoApicList[MP_MAX_IO_APICS];
UINT8 gMpIoApicCount;

UINT16 AddMpIoApicEntries(VOID) {
  ProbeMpIoApics();
  StableSort(gMpIoApicList, gMpIoApicCount, [](CONST MP_IO_APIC_RECORD &Record) { return Record.IoApicId; });
  MP_IO_APIC_ENTRY *Entry = reinterpret_cast<MP_IO_APIC_ENTRY *>(gMpCursor);
  for (UINT8 Index = 0; Index < gMpIoApicCount; Index++) {
    Entry[Index].EntryType = MP_ENTRY_IO_APIC;
    Entry[Index].IoApicId = gMpIoApicList[Index].IoApicId;
    Entry[Index].IoApicVersion = gMpIoApicList[Index].IoApicVersion;
    Entry[Index].IoApicFlags = gMpIoApicList[Index].IoApicFlags;
    Entry[Index].IoApicAddress = gMpIoApicList[Index].IoApicAddress;
  }
  return gMpIoApicCount;
}

// The I/O APIC whose inputs cover GlobalIrq, by the address-order bases the MADT also uses.
BOOLEAN GlobalToIoApicInput(UINT32 GlobalIrq, UINT8 *IoApicId, UINT8 *Input) {
  for (UINT8 Index = 0; Index < gMpIoApicCount; Index++) {
    CONST MP_IO_APIC_RECORD *Record = &gMpIoApicList[Index];
    if (GlobalIrq >= Record->GsiBase && GlobalIrq - Record->GsiBase <= Record->MaxRedirEntry) {
      *IoApicId = Record->IoApicId;
      *Input = static_cast<UINT8>(GlobalIrq - Record->GsiBase);
      return TRUE;
    }
  }
  return FALSE;
}
}
