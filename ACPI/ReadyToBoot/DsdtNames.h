// The DSDT's named integers and sleep-state packages, set from the finalisation context.
#pragma once

#include <ReadyToBoot/ReadyToBoot.h>

extern "C" {

// Hides the declarations of the withheld sleep states and writes TOPM, IOST and SS1 to SS4 into
// the context's DSDTs, then refreshes each checksum. EFI_SUCCESS or the first error of
// SetDsdtNameValue.
EFI_STATUS PatchDsdtNames(READY_TO_BOOT_CONTEXT *Context);

// Writes Value into the integer Name object Name of a DSDT's AML.
EFI_STATUS SetDsdtNameValue(EFI_ACPI_DESCRIPTION_HEADER *Dsdt, CONST CHAR8 *Name, UINT64 Value);
}
