/*
 * Lets callers walk, open and watch the stored ACPI tables. Enumeration goes by index and opening
 * by key, both over the shared table store, while the watchers sit in a separate pointer list.
 * Registration only edits that list; CallSdtNotifications later walks it with the table, version
 * and key of one item.
 */
#include <Core/SdtTables.h>

#include <Core/AcpiSupportProtocol.h>
#include <Sdt/SdtHandles.h>

extern "C" {

EFI_ACPI_SDT_PROTOCOL gAcpiSdtInstance;
POINTER_LIST gSdtNotifyList;

EFI_STATUS EFIAPI SdtGetAcpiTable(UINTN Index, EFI_ACPI_SDT_HEADER **Table, EFI_ACPI_TABLE_VERSION *Version,
                                  UINTN *TableKey) {
  // An index beyond INTN's range cannot name a stored item.
  if (static_cast<INTN>(Index) < 0) {
    return EFI_NOT_FOUND;
  }
  return GetAcpiTable(&gAcpiSupportInstance, static_cast<INTN>(Index), reinterpret_cast<VOID **>(Table), Version,
                      TableKey);
}

static EFI_ACPI_NOTIFICATION_FN NotificationAt(UINTN Index) {
  return reinterpret_cast<EFI_ACPI_NOTIFICATION_FN>(gSdtNotifyList.Items[Index]);
}

static EFI_STATUS Unregister(EFI_ACPI_NOTIFICATION_FN Notification) {
  for (UINTN I = 0; I < gSdtNotifyList.Count; I++) {
    if (NotificationAt(I) == Notification) {
      // The entries are function addresses, not pool blocks, so FreeItem must be FALSE. Only the
      // first match goes: a function registered twice stays registered once.
      return PointerListRemoveAt(&gSdtNotifyList, I, FALSE);
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI SdtRegisterNotify(BOOLEAN Register, EFI_ACPI_NOTIFICATION_FN Notification) {
  if (Notification == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Register) {
    return Unregister(Notification);
  }
  if (EFI_ERROR(PointerListReserve(&gSdtNotifyList))) {
    return EFI_OUT_OF_RESOURCES;
  }
  PointerListAppend(&gSdtNotifyList, reinterpret_cast<VOID *>(Notification));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenSdt(UINTN TableKey, EFI_ACPI_HANDLE *Handle) {
  UINTN Index;
  // Index is set only when the key is found, so this test must come before StoreItem.
  if (Handle == nullptr || EFI_ERROR(FindStoredTableByKey(TableKey, &Index))) {
    return EFI_INVALID_PARAMETER;
  }
  return SdtOpenRootHandle(StoreItem(Index)->Table, Handle);
}

EFI_STATUS CallSdtNotifications(ACPI_TABLE_ITEM *Item) {
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN I = 0; I < gSdtNotifyList.Count; I++) {
    Status = NotificationAt(I)(Item->Table, Item->Version, TableKeyOf(Item));
  }
  return Status;
}
}
