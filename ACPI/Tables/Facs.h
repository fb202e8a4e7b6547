// The two FACS images, side by side in one 64-byte aligned block of ACPI NVS below 4 GiB.
#pragma once

#include <Library/DriverServices.h>
#include <Uefi/Acpi/Facs.h>

extern "C" {

#define FACS_BLOCK_POOL_SIZE 192

// The FACS the 1.0 FADT points to (version 0) and the one of the 2.0-and-later FADT (version 2).
extern EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE *Facs10;
extern EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE *Facs20;

EFI_STATUS BuildFacs(VOID);
}
