// Reading and patching the options (opcode and items) of the term behind a handle.
#pragma once

#include <Sdt/SdtHandles.h>

extern "C" {

EFI_STATUS EFIAPI SdtGetOption(EFI_ACPI_HANDLE Handle, UINTN Index, EFI_ACPI_DATA_TYPE *DataType, CONST VOID **Data,
                            UINTN *DataSize);
EFI_STATUS EFIAPI SdtSetOption(EFI_ACPI_HANDLE Handle, UINTN Index, CONST VOID *Data, UINTN DataSize);
}
