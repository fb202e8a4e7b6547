// The driver's one list of the ACPI tables it owns, and the growable pointer list beneath it.
#pragma once

#include <Library/DriverServices.h>
#include <Uefi/Acpi/Facs.h>
#include <Uefi/Protocol/AcpiSupport.h>

extern "C" {

typedef struct {
  UINTN Capacity;
  UINTN Count;
  VOID **Items;  // zero-filled boot-services pool; null until the first reservation
} POINTER_LIST;

typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER *Table;  // the stored copy
  UINT32 Version;                      // EFI_ACPI_TABLE_VERSION mask
  // null, or the block a rebuilt table outgrew: held until the table is removed, so that its
  // address stays the key and no later allocation can come to answer to it.
  VOID *KeyBlock;
  // Kept by publication: the copy the current publication made of this table (null when it made
  // none) and the table's store position then, counted from 1 (0 for a table stored since).
  EFI_ACPI_DESCRIPTION_HEADER *Copy;
  UINTN PublishedAt;
} ACPI_TABLE_ITEM;

typedef struct {
  POINTER_LIST Tables;  // ACPI_TABLE_ITEM pointers in store order
  UINT32 TotalLength;   // sum of the stored tables' Length, version 0x01 tables left out
} ACPI_TABLE_STORE;

extern ACPI_TABLE_STORE gTableStore;

// The FACS the 1.0 FADT points to (version 0) and the one of the 2.0-and-later FADT (version 2):
// set once the start-up tables have built them, and written into every FADT the store links or
// publishes.
extern EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE *gFacs10;
extern EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE *gFacs20;

inline ACPI_TABLE_ITEM *StoreItem(UINTN Index) {
  return static_cast<ACPI_TABLE_ITEM *>(gTableStore.Tables.Items[Index]);
}

// The key of a stored table is the address of the block it was stored in.
inline UINTN TableKeyOf(CONST ACPI_TABLE_ITEM *Item) {
  return reinterpret_cast<UINTN>(Item->KeyBlock != nullptr ? Item->KeyBlock : Item->Table);
}

// Makes sure one more pointer fits: 10 slots at first, then twice as many at a time.
EFI_STATUS PointerListReserve(POINTER_LIST *List);
// Removes the pointer at Index, closing the gap; with FreeItem the pointed-to block goes back to
// the pool.
EFI_STATUS PointerListRemoveAt(POINTER_LIST *List, UINTN Index, BOOLEAN FreeItem);
// Stores Pointer after a successful PointerListReserve.
VOID PointerListAppend(POINTER_LIST *List, VOID *Pointer);

// The first item in store order with this signature whose Version shares a bit with VersionMask.
EFI_STATUS FindStoredTable(UINT32 Signature, UINT32 VersionMask, ACPI_TABLE_ITEM **Item);
// The store index of the item whose table has this key: EFI_SUCCESS or EFI_NOT_FOUND.
EFI_STATUS FindStoredTableByKey(UINTN TableKey, UINTN *Index);

// The FADTs and DSDTs of a store, sorted by class: exactly 0x02 is the 1.0 table, any other
// version the 2.0-and-later one; a later table of a class replaces an earlier one.
typedef struct {
  ACPI_TABLE_ITEM *Fadt10;
  ACPI_TABLE_ITEM *Fadt20;
  ACPI_TABLE_ITEM *Dsdt10;
  ACPI_TABLE_ITEM *Dsdt20;
} CORE_TABLES;

VOID NoteCoreTable(ACPI_TABLE_ITEM *Item, CORE_TABLES *Found);
}
