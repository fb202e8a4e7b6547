// The I/O APICs of the MP table, listed by ID, and the mapping from global interrupts to their inputs.
#pragma once

#include <Uefi/Base.h>
#include <Uefi/Acpi/MpTable.h>

extern "C" {

typedef struct {
  UINT8 IoApicId;
  UINT8 IoApicVersion;
  UINT8 IoApicFlags;
  UINT8 MaxRedirEntry;
  UINT32 IoApicAddress;
  // First global interrupt of this I/O APIC, counted in address order as the MADT counts it.
  UINT32 GsiBase;
} MP_IO_APIC_RECORD;

#define MP_MAX_IO_APICS 16
extern MP_IO_APIC_RECORD gMpIoApicList[MP_MAX_IO_APICS];
extern UINT8 gMpIoApicCount;


UINT16 AddMpIoApicEntries(VOID);
BOOLEAN GlobalToIoApicInput(UINT32 GlobalIrq, UINT8 *IoApicId, UINT8 *Input);
}
