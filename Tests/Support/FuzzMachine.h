// The booted default board the protocol fuzz targets share: booted once per process, with the
// protocols and the driver state their invariants read.
#pragma once

#include <Core/TableStore.h>
#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiSdt.h>
#include <Uefi/Protocol/AcpiSupport.h>
#include <Uefi/Protocol/AcpiTable.h>

#include <cstdlib>

namespace testsupport {

struct FuzzMachine {
  host::Machine Machine{host::DefaultBoard()};
  EFI_ACPI_TABLE_PROTOCOL *Tables = nullptr;
  EFI_ACPI_SUPPORT_PROTOCOL *Support = nullptr;
  EFI_ACPI_SDT_PROTOCOL *Sdt = nullptr;
  ACPI_TABLE_STORE *Store = nullptr;
  EFI_STATUS (*FindByKey)(UINTN, UINTN *) = nullptr;
};

// Never destroyed: the driver module must stay loaded for the whole fuzzing run.
inline FuzzMachine &BootedFuzzMachine() {
  static FuzzMachine *S = [] {
    auto *New = new FuzzMachine;
    if (New->Machine.Boot() != EFI_SUCCESS) std::abort();
    host::Platform &P = New->Machine.platform();
    New->Tables = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(P.FindProtocol(gEfiAcpiTableProtocolGuid));
    New->Support = static_cast<EFI_ACPI_SUPPORT_PROTOCOL *>(P.FindProtocol(gEfiAcpiSupportProtocolGuid));
    New->Sdt = static_cast<EFI_ACPI_SDT_PROTOCOL *>(P.FindProtocol(gEfiAcpiSdtProtocolGuid));
    New->Store = DRIVER_SYMBOL(P, gTableStore);
    New->FindByKey = DRIVER_SYMBOL(P, FindStoredTableByKey);
    if (New->Tables == nullptr || New->Support == nullptr || New->Sdt == nullptr || New->Store == nullptr ||
        New->FindByKey == nullptr) {
      std::abort();
    }
    return New;
  }();
  return *S;
}

}  // namespace testsupport
