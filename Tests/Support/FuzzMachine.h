// The booted default board the protocol fuzz targets share: booted once per process, with the
// protocols and the driver state their invariants read, and the invariants themselves.
#pragma once

#include <FuzzFlags.h>
#include <FuzzInput.h>
#include <StoreLength.h>
#include <TableBytes.h>

#include <Core/TableStore.h>
#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <OsView/AcpiTables.h>
#include <OsView/MachineView.h>
#include <OsView/PlatformMemory.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiSdt.h>
#include <Uefi/Protocol/AcpiSupport.h>
#include <Uefi/Protocol/AcpiTable.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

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

// LLVMFuzzerInitialize of a target on the booted machine: the machine boots before fuzzing
// starts, so that the driver module's coverage counters are there from the first input.
inline int StartFuzzingBootedMachine(int *Argc, char ***Argv) {
  TurnOffHostLeakChecks(Argc, Argv);
  BootedFuzzMachine();
  return 0;
}

inline bool KeyFindsTable(const FuzzMachine &S, UINTN Key) {
  UINTN Index = 0;
  return S.FindByKey(Key, &Index) == EFI_SUCCESS;
}

// TotalLength equals what the counted tables need.
inline void CheckTotalLength(const FuzzMachine &S) { Check(S.Store->TotalLength == CountedTableLength(*S.Store)); }

// The block an operating system reads, when the configuration table names one: the walk from
// the RSDP finds every table and every checksum holds. Returns what the walk read.
inline std::optional<osview::AcpiTables> CheckPublishedBlock(FuzzMachine &S) {
  host::Platform &P = S.Machine.platform();
  std::optional<uint64_t> Rsdp = osview::FindRsdp(P.SystemTable());
  if (!Rsdp) return std::nullopt;
  osview::PlatformMemory Memory(P);
  osview::AcpiTables View = osview::ReadAcpiTables(Memory, *Rsdp);
  Check(View.Problems.empty());
  for (const osview::Table &T : View.Tables) {
    if (T.Signature != "FACS" && T.Signature != "RSDP") Check(ByteSum(T.Bytes.data(), T.Bytes.size()) == 0);
  }
  return View;
}

// At the end of an input: the platform caught no fault, and no more than Kept boot-services
// blocks allocated since Before are still live.
inline void CheckLeftBehind(FuzzMachine &S, const host::MemorySnapshot &Before, size_t Kept) {
  host::Platform &P = S.Machine.platform();
  Check(P.LeaksSince(Before, {EfiBootServicesData}).size() <= Kept);
  Check(P.Violations().empty());
}

}  // namespace testsupport
