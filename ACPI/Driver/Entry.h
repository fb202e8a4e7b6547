// The driver's image entry point and start-up sequence.
#pragma once

#include <Uefi/SystemTable.h>

extern "C" {

#define ACPI_DRIVER_PROGRESS_CODE (EFI_SOFTWARE_DXE_BS_DRIVER | 0x8000)

extern EFI_HANDLE gAcpiDriverHandle;    // carries the three protocols once installed
extern EFI_EVENT gMpTableReadyToBootEvent;

EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
}
