// EFI_ACPI_TABLE_PROTOCOL: the UEFI install and uninstall services over SetAcpiTable.
#pragma once

#include <Uefi/Protocol/AcpiTable.h>

extern "C" {

extern EFI_ACPI_TABLE_PROTOCOL gAcpiTableInstance;

EFI_STATUS EFIAPI InstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *This, VOID *AcpiTableBuffer, UINTN AcpiTableBufferSize,
                                   UINTN *TableKey);
EFI_STATUS EFIAPI UninstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *This, UINTN TableKey);
}
