// The ReadyToBoot finalisation: the MADT rebuild, the setup and Super I/O choices carried into
// the FADTs and the DSDT, and the publication that follows.
#pragma once

#include <Library/DriverServices.h>

extern "C" {

// The finalisation handler's context: allocated zero-filled at start-up, handed to every run.
typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER *Dsdt10;  // stored DSDT of version exactly 1.0B, or null
  EFI_ACPI_DESCRIPTION_HEADER *Dsdt20;  // stored DSDT of any other version, or null
  UINT8 S1Enabled;
  UINT8 S2Enabled;
  UINT8 S3Enabled;
  UINT8 S4Enabled;
  UINT32 TopmValue;
  UINT16 SioDeviceStatus;
} READY_TO_BOOT_CONTEXT;

// Reported, as a major error, when the handler's publication fails.
#define ACPI_PUBLICATION_ERROR_CODE (EFI_SOFTWARE_DXE_BS_DRIVER | 0x8001)
// Reported, as a major error, for each stored MADT whose version maps to no MADT revision.
#define ACPI_MADT_NOT_REBUILT_ERROR_CODE (EFI_SOFTWARE_DXE_BS_DRIVER | 0x8002)

VOID EFIAPI AcpiReadyToBootHandler(EFI_EVENT Event, VOID *Context);
}
