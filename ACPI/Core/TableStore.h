// The driver's one list of the ACPI tables it owns, and the growable pointer list beneath it.
#pragma once

#include <Library/DriverServices.h>
#include <Uefi/Protocol/AcpiSupport.h>

extern "C" {

typedef struct {
  UINTN Capacity;
  UINTN Count;
  VOID **Items;  // zero-filled boot-services pool; NULL until the first reservation
} POINTER_LIST;

typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER *Table;  // the stored copy; its address is the table key
  UINT32 Version;                      // EFI_ACPI_TABLE_VERSION mask
} ACPI_TABLE_ITEM;

typedef struct {
  POINTER_LIST Tables;  // ACPI_TABLE_ITEM pointers in store order
  UINT32 TotalLength;   // sum of the stored tables' Length, version 0x01 tables left out
} ACPI_TABLE_STORE;

extern ACPI_TABLE_STORE TableStore;

inline ACPI_TABLE_ITEM *StoreItem(UINTN Index) {
  return static_cast<ACPI_TABLE_ITEM *>(TableStore.Tables.Items[Index]);
}

EFI_STATUS PointerListReserve(POINTER_LIST *List);
EFI_STATUS PointerListRemoveAt(POINTER_LIST *List, UINTN Index, BOOLEAN FreeItem);
EFI_STATUS FindStoredTable(UINT32 Signature, UINT32 VersionMask, ACPI_TABLE_ITEM **Item);
}
