// The handle services of EFI_ACPI_SDT_PROTOCOL: walking and patching AML in place.
#pragma once

#include <Uefi/Protocol/AcpiSdt.h>

extern "C" {
EFI_STATUS EFIAPI Open(VOID *Buffer, EFI_ACPI_HANDLE *Handle);
EFI_STATUS EFIAPI OpenSdt(UINTN TableKey, EFI_ACPI_HANDLE *Handle);
EFI_STATUS EFIAPI Close(EFI_ACPI_HANDLE Handle);
EFI_STATUS EFIAPI GetChild(EFI_ACPI_HANDLE ParentHandle, EFI_ACPI_HANDLE *Handle);
EFI_STATUS EFIAPI GetOption(EFI_ACPI_HANDLE Handle, UINTN Index, EFI_ACPI_DATA_TYPE *DataType, CONST VOID **Data,
                            UINTN *DataSize);
EFI_STATUS EFIAPI SetOption(EFI_ACPI_HANDLE Handle, UINTN Index, CONST VOID *Data, UINTN DataSize);
EFI_STATUS EFIAPI FindPath(EFI_ACPI_HANDLE HandleIn, VOID *AcpiPath, EFI_ACPI_HANDLE *HandleOut);
}
