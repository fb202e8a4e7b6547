// What the store's TotalLength must equal, read from the loaded driver's store.
#pragma once

#include <Core/TableStore.h>

namespace testsupport {

// The lengths of the stored tables that TotalLength counts: all but the version-none ones.
inline UINT32 CountedTableLength(const ACPI_TABLE_STORE &Store) {
  UINT32 Sum = 0;
  for (UINTN I = 0; I < Store.Tables.Count; I++) {
    auto *Item = static_cast<const ACPI_TABLE_ITEM *>(Store.Tables.Items[I]);
    if (Item->Version != EFI_ACPI_TABLE_VERSION_NONE) Sum += Item->Table->Length;
  }
  return Sum;
}

}  // namespace testsupport
