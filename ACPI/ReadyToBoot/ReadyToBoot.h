// The ReadyToBoot finalisation: the MADT rebuild, the setup and Super I/O choices carried into
// the FADTs and the DSDT, and the publication that follows.
#pragma once

#include <Library/DriverServices.h>

extern "C" {

// The finalisation handler's context: allocated zero-filled at start-up, handed to every run.
typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER *Dsdt10;  // stored DSDT of version exactly 1.0B, or NULL
  EFI_ACPI_DESCRIPTION_HEADER *Dsdt20;  // stored DSDT of any other version, or NULL
  UINT8 S1Enabled;
  UINT8 S2Enabled;
  UINT8 S3Enabled;
  UINT8 S4Enabled;
  UINT32 TopmValue;
  UINT16 SioDeviceStatus;
} READY_TO_BOOT_CONTEXT;

VOID EFIAPI AcpiReadyToBootHandler(EFI_EVENT Event, VOID *Context);

// Hides the withheld sleep-state packages and writes TOPM, IOST and SS1 to SS4 into the
// context's DSDTs, then refreshes each checksum and copies it into both FACS Hardware
// Signatures. EFI_SUCCESS or the first error of SetDsdtNameValue.
EFI_STATUS PatchDsdtNames(READY_TO_BOOT_CONTEXT *Context);

// Writes Value into the integer Name object Name of a DSDT's AML.
EFI_STATUS SetDsdtNameValue(EFI_ACPI_DESCRIPTION_HEADER *Dsdt, CONST CHAR8 *Name, UINT64 Value);

// Hides the first _PRS inside the DSDT object of every Super I/O device.
VOID PatchSioPrs(READY_TO_BOOT_CONTEXT *Context);

// The AML after the table header; an empty body when Length does not reach past the header.
UINT8 *AmlBody(EFI_ACPI_DESCRIPTION_HEADER *Table, UINTN *BodyLength);
}
