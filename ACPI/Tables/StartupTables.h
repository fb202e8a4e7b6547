#pragma once

#include <Uefi/Base.h>

extern "C" {
// Builds the FACS images and stores the start-up tables; an error stops the driver.
EFI_STATUS BuildStartupTables(VOID);
// Gives back everything start-up built, stored or not: the tables and the store's own blocks,
// the FACS, the performance block and the processor caches. A driver whose start-up fails is
// unloaded, and what it leaves allocated (ACPI NVS and runtime memory among it) the operating
// system would lose.
VOID ReleaseStartupTables(VOID);
}
