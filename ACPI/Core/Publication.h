// Publication: the RSDP, RSDT and XSDT with copies of the published tables in one block of ACPI
// reclaim memory below 4 GiB, named in the EFI configuration table.
#pragma once

#include <Core/TableStore.h>

extern "C" {

extern EFI_PHYSICAL_ADDRESS gPublishedBlock;  // the RSDP is at its start; 0 before the first publication
extern UINTN gPublishedBlockPages;
// Set once a publication that the ReadyToBoot finalisation asked for has succeeded.
extern BOOLEAN gTablesPublished;
// Set when the ReadyToBoot finalisation asks for a publication; from then on every change
// publishes, so a publication that failed is tried again at the next change as well.
extern BOOLEAN gBootPublicationRequested;

// Builds a fresh block with the requested root tables and installs its RSDP; the previous block
// is released only once the new one is installed. A root table whose configuration entry names
// the current block is always rebuilt, so no entry is left naming released memory.
EFI_STATUS PublishAcpiTables(BOOLEAN BuildRsdt, BOOLEAN BuildXsdt);

// Publishes both root tables; once ReadyToBoot has asked for the tables, a success marks them
// published for the operating system.
EFI_STATUS PublishBothRootTables(VOID);
}
