// The ReadyToBoot handler on arbitrary definition blocks and setup choices: each input installs
// a DSDT of its own through the Table protocol (replacing the board's), writes "Setup" and
// "SIO_DEV_STATUS_VAR" from its bytes and signals ReadyToBoot. After every signal TotalLength
// equals what the counted tables need, the published block reads back whole with valid
// checksums, both FACS Hardware Signatures hold the checksum byte of the DSDT each FADT names,
// and the signal allocated nothing it keeps. The machine boots once.
#include <AmlTestBytes.h>
#include <FuzzMachine.h>
#include <Uefi/Acpi/Facs.h>

#include <cstdint>
#include <vector>

namespace {

using testsupport::Check;
using testsupport::FuzzMachine;

void CheckAfterSignal(FuzzMachine &S) {
  testsupport::CheckTotalLength(S);
  std::optional<osview::AcpiTables> View = testsupport::CheckPublishedBlock(S);
  Check(View.has_value());
  // The operating system compares the signature across hibernation: it must be the checksum of
  // the DSDT it reads, whichever FADT it follows.
  for (const osview::Table &T : View->Tables) {
    if (T.Signature != "FACP") continue;
    uint64_t Dsdt = osview::FadtDsdtAddress(T), Facs = osview::FadtFacsAddress(T);
    if (Dsdt == 0 || Facs == 0) continue;
    const auto *Header = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(Dsdt));
    const auto *Control = reinterpret_cast<const EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE *>(uintptr_t(Facs));
    Check(Control->HardwareSignature == Header->Checksum);
  }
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
  testsupport::StartFuzzingBootedMachine(Argc, Argv);
  // The first signal builds what later ones reuse (the MP table, the processor entries).
  testsupport::BootedFuzzMachine().Machine.ReadyToBoot(1);
  return 0;
}

// Layout: Setup size (1 byte, up to 64 bytes follow), SIO status size (1 byte, up to 4), then the
// DSDT body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzMachine &S = testsupport::BootedFuzzMachine();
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

  std::vector<UINT8> Dsdt = amltest::Table("DSDT", amltest::Bytes(Data + At, Data + Size));
  UINTN Key = 0;
  if (S.Tables->InstallAcpiTable(S.Tables, Dsdt.data(), Dsdt.size(), &Key) != EFI_SUCCESS) return 0;
  host::MemorySnapshot Before = P.SnapshotMemory();
  host::Platform::SetCurrentProcessor(0);
  P.SignalReadyToBoot();
  CheckAfterSignal(S);
  // Whatever the handler allocates for one signal it gives back, but for the rebuilt MADT that
  // replaces the old one; the published block lies in ACPI memory.
  testsupport::CheckLeftBehind(S, Before, 1);
  return 0;
}
