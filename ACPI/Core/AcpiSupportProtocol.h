// EFI_ACPI_SUPPORT_PROTOCOL: add, replace, remove, read and publish stored tables.
#pragma once

#include <Core/TableStore.h>

extern "C" {

// The driver's own instance; the Support members accept no other as This.
extern EFI_ACPI_SUPPORT_PROTOCOL gAcpiSupportInstance;

EFI_STATUS EFIAPI GetAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *This, INTN Index, VOID **Table,
                               EFI_ACPI_TABLE_VERSION *Version, UINTN *Handle);
EFI_STATUS EFIAPI SetAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *This, VOID *Table, BOOLEAN Checksum,
                               EFI_ACPI_TABLE_VERSION Version, UINTN *Handle);
// SetAcpiTable without the republication: adds, replaces or removes a table. Every refusal and
// every failed allocation leaves the store as it was (*Changed FALSE); once the store has changed
// (*Changed TRUE) the status is that of a notification for a table kept with its remaining versions.
EFI_STATUS ChangeTableStore(VOID *Table, BOOLEAN Checksum, EFI_ACPI_TABLE_VERSION Version, UINTN *Handle,
                            BOOLEAN *Changed);
EFI_STATUS EFIAPI PublishTables(EFI_ACPI_SUPPORT_PROTOCOL *This, EFI_ACPI_TABLE_VERSION Version);
}
