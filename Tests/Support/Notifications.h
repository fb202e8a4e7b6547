// A notification function that records what it is told.
#pragma once

#include <Uefi/Protocol/AcpiSdt.h>

#include <vector>

namespace core_test {

struct Notified {
  UINTN Key;
  UINT32 Version;
  UINT32 Signature;
  bool operator==(const Notified &O) const { return Key == O.Key && Version == O.Version && Signature == O.Signature; }
};

// The one list lives for the whole process and nothing here empties it, so a test clears it before
// counting calls.
inline std::vector<Notified> &NotifiedTables() {
  static std::vector<Notified> Calls;
  return Calls;
}

inline EFI_STATUS EFIAPI RecordNotification(EFI_ACPI_SDT_HEADER *Table, EFI_ACPI_TABLE_VERSION Version, UINTN Key) {
  // Copies the signature, so comparing records later never touches the table.
  NotifiedTables().push_back({Key, Version, Table->Signature});
  return EFI_SUCCESS;
}

}  // namespace core_test
