// The table members of EFI_ACPI_SDT_PROTOCOL (enumeration, change notification and opening a
// stored table by key) and the notification list SetAcpiTable runs.
#pragma once

#include <Core/TableStore.h>
#include <Uefi/Protocol/AcpiSdt.h>

extern "C" {

// EFI_ACPI_TABLE_VERSION_1_0B | _2_0 | _3_0 | _4_0
#define SDT_ACPI_VERSION 0x1E

extern EFI_ACPI_SDT_PROTOCOL gAcpiSdtInstance;
// EFI_ACPI_NOTIFICATION_FN pointers in registration order.
extern POINTER_LIST gSdtNotifyList;

// The SDT GetAcpiTable: the Support GetAcpiTable on the driver's own instance.
EFI_STATUS EFIAPI SdtGetAcpiTable(UINTN Index, EFI_ACPI_SDT_HEADER **Table, EFI_ACPI_TABLE_VERSION *Version,
                                  UINTN *TableKey);
EFI_STATUS EFIAPI SdtRegisterNotify(BOOLEAN Register, EFI_ACPI_NOTIFICATION_FN Notification);
// A root handle on the stored table whose key is TableKey.
EFI_STATUS EFIAPI OpenSdt(UINTN TableKey, EFI_ACPI_HANDLE *Handle);

// Calls every registered function for the table entering the store; the status of the last one.
EFI_STATUS CallSdtNotifications(ACPI_TABLE_ITEM *Item);
}
