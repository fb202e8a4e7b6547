// Publication: the RSDP, RSDT and XSDT with copies of the published tables in one block of ACPI
// reclaim memory below 4 GiB, named in the EFI configuration table.
#pragma once

#include <Core/TableStore.h>

extern "C" {

extern EFI_PHYSICAL_ADDRESS PublishedBlock;  // the RSDP is at its start; 0 before the first publication
extern UINTN PublishedBlockPages;
// Set by the ReadyToBoot finalisation after its publication; from then on every change republishes.
extern BOOLEAN TablesPublished;

// Builds a fresh block with the requested root tables and installs its RSDP; the previous block
// is released only once the new one is installed. A root table whose configuration entry names
// the current block is always rebuilt, so no entry is left naming released memory.
EFI_STATUS PublishAcpiTables(BOOLEAN BuildRsdt, BOOLEAN BuildXsdt);
}
