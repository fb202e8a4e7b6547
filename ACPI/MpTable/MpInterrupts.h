// The I/O Interrupt Assignment entries of the MP table: ISA IRQs, then the board's PCI routing.
#pragma once

#include <Uefi/Base.h>
#include <Uefi/Acpi/MpTable.h>

extern "C" {

// The routing entries walked: more PCI interrupt pins than any board has, and few enough that
// the base table stays within its 16-bit length.
#define MP_MAX_ROUTING_ENTRIES 1024

UINT16 AddMpInterruptEntries(VOID);
// The most I/O Interrupt Assignment entries AddMpInterruptEntries can write.
UINTN MaxMpInterruptEntries(VOID);
}
