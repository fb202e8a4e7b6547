// The ReadyToBoot handler on arbitrary definition blocks and setup choices: each input installs
// a DSDT of its own through the Table protocol (replacing the board's), writes "Setup" and
// "SIO_DEV_STATUS_VAR" from its bytes and signals ReadyToBoot. After every signal TotalLength
// equals what the counted tables need, the published block reads back whole with valid
// checksums, both FACS Hardware Signatures hold the checksum byte of the DSDT each FADT names,
// and the signal allocated nothing it keeps. The machine boots once.
#include <FuzzFlags.h>
#include <Core/TableStore.h>
#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <OsView/AcpiTables.h>
#include <OsView/MachineView.h>
#include <OsView/PlatformMemory.h>
#include <Uefi/Acpi/Facs.h>
#include <Uefi/Acpi/Fadt.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiTable.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t HEADER = sizeof(EFI_ACPI_DESCRIPTION_HEADER);

struct FuzzMachine {
  host::Machine Machine{host::DefaultBoard()};
  EFI_ACPI_TABLE_PROTOCOL *Tables = nullptr;
  ACPI_TABLE_STORE *Store = nullptr;
  EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE **Facs[2] = {};
};

FuzzMachine &Booted() {
  static FuzzMachine *S = [] {
    auto *New = new FuzzMachine;
    if (New->Machine.Boot() != EFI_SUCCESS) std::abort();
    host::Platform &P = New->Machine.platform();
    New->Tables = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(P.FindProtocol(gEfiAcpiTableProtocolGuid));
    New->Store = DRIVER_SYMBOL(P, gTableStore);
    New->Facs[0] = DRIVER_SYMBOL(P, gFacs10);
    New->Facs[1] = DRIVER_SYMBOL(P, gFacs20);
    if (New->Tables == nullptr || New->Store == nullptr) std::abort();
    // The first signal builds what later ones reuse (the MP table, the processor entries).
    New->Machine.ReadyToBoot(1);
    return New;
  }();
  return *S;
}

void Check(bool Holds) {
  if (!Holds) std::abort();
}

uint8_t Sum(const std::vector<uint8_t> &Bytes) {
  uint8_t Total = 0;
  for (uint8_t B : Bytes) Total += B;
  return Total;
}

void CheckAfterSignal(FuzzMachine &S) {
  UINT32 Counted = 0;
  for (UINTN I = 0; I < S.Store->Tables.Count; I++) {
    auto *Item = static_cast<ACPI_TABLE_ITEM *>(S.Store->Tables.Items[I]);
    if (Item->Version != EFI_ACPI_TABLE_VERSION_NONE) Counted += Item->Table->Length;
  }
  Check(S.Store->TotalLength == Counted);
  host::Platform &P = S.Machine.platform();
  std::optional<uint64_t> Rsdp = osview::FindRsdp(P.SystemTable());
  Check(Rsdp.has_value());
  osview::PlatformMemory Memory(P);
  osview::AcpiTables View = osview::ReadAcpiTables(Memory, *Rsdp);
  Check(View.Problems.empty());
  for (const osview::Table &T : View.Tables) {
    if (T.Signature != "FACS" && T.Signature != "RSDP") Check(Sum(T.Bytes) == 0);
  }
  // The operating system compares the signature across hibernation: it must be the checksum of
  // the DSDT it reads, whichever FADT it follows.
  for (const osview::Table &T : View.Tables) {
    if (T.Signature != "FACP" || T.Bytes.size() < offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Dsdt) + 4) continue;
    const auto *F = reinterpret_cast<const EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *>(T.Bytes.data());
    uint64_t Dsdt = F->Dsdt;
    uint64_t Facs = F->FirmwareCtrl;
    if (T.Bytes.size() >= offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XDsdt) + 8 && F->XDsdt != 0) Dsdt = F->XDsdt;
    if (T.Bytes.size() >= offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XFirmwareCtrl) + 8 && F->XFirmwareCtrl != 0)
      Facs = F->XFirmwareCtrl;
    if (Dsdt == 0 || Facs == 0) continue;
    const auto *Header = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(Dsdt));
    const auto *Control = reinterpret_cast<const EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE *>(uintptr_t(Facs));
    Check(Control->HardwareSignature == Header->Checksum);
  }
  Check(P.Violations().empty());
}

void WriteVariable(host::Platform &P, const char16_t *Name, const EFI_GUID &Vendor, const uint8_t *Data,
                   size_t Size) {
  if (Size == 0) {
    P.DeleteVariable(Name, Vendor);
    return;
  }
  P.SetVariable(Name, Vendor, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                std::vector<uint8_t>(Data, Data + Size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *Argc, char ***Argv) {
  testsupport::TurnOffHostLeakChecks(Argc, Argv);
  Booted();
  return 0;
}

// Layout: Setup size (1 byte, up to 64 bytes follow), SIO status size (1 byte, up to 4), then the
// DSDT body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzMachine &S = Booted();
  host::Platform &P = S.Machine.platform();
  size_t At = 0;
  auto Take = [&](size_t Limit) {
    size_t Want = At < Size ? Data[At++] % (Limit + 1) : 0;
    size_t Got = Want < Size - At ? Want : Size - At;
    const uint8_t *From = Data + At;
    At += Got;
    return std::pair<const uint8_t *, size_t>{From, Got};
  };
  auto [Setup, SetupSize] = Take(64);
  auto [Sio, SioSize] = Take(4);
  WriteVariable(P, u"Setup", gSetupVariableGuid, Setup, SetupSize);
  WriteVariable(P, u"SIO_DEV_STATUS_VAR", gSioDevStatusVarGuid, Sio, SioSize);

  std::vector<uint8_t> Dsdt(HEADER + (Size - At), 0);
  std::memcpy(Dsdt.data(), "DSDT", 4);
  UINT32 Length = static_cast<UINT32>(Dsdt.size());
  std::memcpy(Dsdt.data() + 4, &Length, 4);
  Dsdt[8] = 2;
  if (Size > At) std::memcpy(Dsdt.data() + HEADER, Data + At, Size - At);
  UINTN Key = 0;
  if (S.Tables->InstallAcpiTable(S.Tables, Dsdt.data(), Dsdt.size(), &Key) != EFI_SUCCESS) return 0;
  host::MemorySnapshot Before = P.SnapshotMemory();
  host::Platform::SetCurrentProcessor(0);
  P.SignalReadyToBoot();
  CheckAfterSignal(S);
  // Whatever the handler allocates for one signal it gives back, but for the rebuilt MADT that
  // replaces the old one; the published block lies in ACPI memory.
  Check(P.LeaksSince(Before, {EfiBootServicesData}).size() <= 1);
  return 0;
}
