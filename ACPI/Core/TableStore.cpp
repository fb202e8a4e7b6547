/*
 * Holds the ACPI tables in a growable pointer list and finds them by signature and version or by
 * key. Adding takes two steps, PointerListReserve and then PointerListAppend, so the step that can
 * fail comes before the list gains an entry. Lookups scan from the front, and removal closes the
 * gap so that store order is kept.
 */
#include <Core/TableStore.h>

#include <Uefi/Acpi/Fadt.h>

extern "C" {

ACPI_TABLE_STORE gTableStore;
EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE *gFacs10;
EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE *gFacs20;

#define POINTER_LIST_FIRST_CAPACITY 10

// Doubling keeps a list of n pointers at O(log n) reallocations and O(n) copying; the first
// growth (10 to 20) is the same as growing by ten.
EFI_STATUS PointerListReserve(POINTER_LIST *List) {
  UINTN NewCapacity;
  if (List->Capacity == 0) {
    NewCapacity = POINTER_LIST_FIRST_CAPACITY;
  } else if (List->Items == nullptr) {
    NewCapacity = List->Capacity;
  } else if (List->Count < List->Capacity) {
    return EFI_SUCCESS;
  } else if (List->Capacity > ~static_cast<UINTN>(0) / (2 * sizeof(VOID *))) {
    // Doubling must keep the byte size within UINTN, not just the slot count: with 8-byte pointers
    // that is 16 * Capacity.
    return EFI_OUT_OF_RESOURCES;
  } else {
    NewCapacity = 2 * List->Capacity;
  }

  VOID *NewItems;
  // The old array is untouched until this succeeds, so a failed growth loses no entries.
  if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, NewCapacity * sizeof(VOID *), &NewItems))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (List->Items != nullptr) {
    CopyMem(NewItems, List->Items, List->Count * sizeof(VOID *));
    FreePool(List->Items);
  }
  List->Items = static_cast<VOID **>(NewItems);
  List->Capacity = NewCapacity;
  return EFI_SUCCESS;
}

EFI_STATUS PointerListRemoveAt(POINTER_LIST *List, UINTN Index, BOOLEAN FreeItem) {
  if (List->Count == 0 || Index >= List->Count) {
    return EFI_INVALID_PARAMETER;
  }
  if (FreeItem) {
    // Must come before the shift, which overwrites this slot.
    FreePool(List->Items[Index]);
  }
  for (UINTN I = Index + 1; I < List->Count; I++) {
    List->Items[I - 1] = List->Items[I];
  }
  List->Count--;
  List->Items[List->Count] = nullptr;
  return EFI_SUCCESS;
}

VOID PointerListAppend(POINTER_LIST *List, VOID *Pointer) {
  // No capacity check here: the slot exists only because the caller reserved it first.
  List->Items[List->Count] = Pointer;
  List->Count++;
}

EFI_STATUS FindStoredTable(UINT32 Signature, UINT32 VersionMask, ACPI_TABLE_ITEM **Item) {
  for (UINTN I = 0; I < gTableStore.Tables.Count; I++) {
    ACPI_TABLE_ITEM *Candidate = StoreItem(I);
    if (Candidate->Table->Signature == Signature && (Candidate->Version & VersionMask) != 0) {
      *Item = Candidate;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS FindStoredTableByKey(UINTN TableKey, UINTN *Index) {
  for (UINTN I = 0; I < gTableStore.Tables.Count; I++) {
    if (TableKeyOf(StoreItem(I)) == TableKey) {
      *Index = I;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

VOID NoteCoreTable(ACPI_TABLE_ITEM *Item, CORE_TABLES *Found) {
  // Equality, not a bit test: version 0x06 includes the 1.0 bit but counts as 2.0 and later,
  // whereas FindStoredTable with mask 0x02 would match it.
  BOOLEAN Is10 = Item->Version == EFI_ACPI_TABLE_VERSION_1_0B;
  if (Item->Table->Signature == EFI_ACPI_FADT_SIGNATURE) {
    (Is10 ? Found->Fadt10 : Found->Fadt20) = Item;
  } else if (Item->Table->Signature == EFI_ACPI_DSDT_SIGNATURE) {
    (Is10 ? Found->Dsdt10 : Found->Dsdt20) = Item;
  }
}
}
