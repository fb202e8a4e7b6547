// Sorting for the MP table's small record lists.
#pragma once

#include <Uefi/Base.h>

// Insertion sort: stable, so records with equal keys keep the order they were found in.
template <typename RECORD, typename KEY_OF>
VOID StableSort(RECORD *Records, UINTN Count, KEY_OF KeyOf) {
  for (UINTN Index = 1; Index < Count; Index++) {
    RECORD Record = Records[Index];
    UINTN Slot = Index;
    while (Slot > 0 && KeyOf(Records[Slot - 1]) > KeyOf(Record)) {
      Records[Slot] = Records[Slot - 1];
      Slot--;
    }
    Records[Slot] = Record;
  }
}
