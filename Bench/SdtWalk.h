// The full GetChild walk the benchmarks time: every term below a handle, each child closed once
// its next sibling is found, as a consumer walking a table would.
#pragma once

#include <Uefi/Protocol/AcpiSdt.h>

#include <cstddef>

namespace bench {

inline size_t WalkBelow(EFI_ACPI_SDT_PROTOCOL *Sdt, EFI_ACPI_HANDLE Parent) {
  size_t Terms = 0;
  EFI_ACPI_HANDLE Child = nullptr;
  for (;;) {
    EFI_ACPI_HANDLE Previous = Child;
    EFI_STATUS Status = Sdt->GetChild(Parent, &Child);
    if (Previous != nullptr) Sdt->Close(Previous);
    if (Status != EFI_SUCCESS || Child == nullptr) return Terms;
    Terms += 1 + WalkBelow(Sdt, Child);
  }
}

}  // namespace bench
