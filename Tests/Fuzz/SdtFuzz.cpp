// Arbitrary AML bodies installed as a table and walked through EFI_ACPI_SDT_PROTOCOL: OpenSdt,
// GetChild over the whole tree, GetOption and SetOption of every option, FindPath with names
// taken from the body, Close. The machine boots once; each input is installed and uninstalled.
#include <AmlName.h>
#include <AmlTestBytes.h>
#include <FuzzMachine.h>
#include <Sdt/SdtHandles.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using testsupport::Check;
using testsupport::FuzzMachine;

constexpr size_t MAX_TERMS = 4000;  // handles opened per input
constexpr size_t MAX_SEARCHES = 8;  // FindPath calls per input

// One input's walk over its table, counted against the bounds above.
struct Walk {
  FuzzMachine &S;
  size_t Terms = 0;
  size_t Searches = 0;
};

void Search(Walk &W, EFI_ACPI_HANDLE Root, EFI_ACPI_HANDLE Term, const std::string &Path) {
  FuzzMachine &S = W.S;
  for (EFI_ACPI_HANDLE Below : {Root, Term}) {
    if (W.Searches++ >= MAX_SEARCHES) return;
    std::string Copy = Path;
    EFI_ACPI_HANDLE Found = nullptr;
    EFI_STATUS Status = S.Sdt->FindPath(Below, Copy.data(), &Found);
    Check(Status == EFI_SUCCESS || Status == EFI_INVALID_PARAMETER);
    if (Found != nullptr) Check(S.Sdt->Close(Found) == EFI_SUCCESS);
  }
}

// Reads every option and writes each back over itself, which leaves the AML as it was.
void VisitOptions(Walk &W, EFI_ACPI_HANDLE Root, EFI_ACPI_HANDLE Term) {
  FuzzMachine &S = W.S;
  UINT32 Items = static_cast<SDT_HANDLE *>(Term)->Record->ItemCount;
  for (UINTN Index = 0; Index <= Items + 1; Index++) {
    EFI_ACPI_DATA_TYPE Type = EFI_ACPI_DATA_TYPE_NONE;
    const VOID *Data = nullptr;
    UINTN Size = 0;
    if (S.Sdt->GetOption(Term, Index, &Type, &Data, &Size) != EFI_SUCCESS || Type == EFI_ACPI_DATA_TYPE_NONE) continue;
    std::vector<UINT8> Same(static_cast<const UINT8 *>(Data), static_cast<const UINT8 *>(Data) + Size);
    Check(S.Sdt->SetOption(Term, Index, Same.data(), Same.size()) == EFI_SUCCESS);
    Same.push_back(0);
    Check(S.Sdt->SetOption(Term, Index, Same.data(), Same.size()) == EFI_BAD_BUFFER_SIZE);
    if (Type == EFI_ACPI_DATA_TYPE_NAME_STRING) Search(W, Root, Term, acpisim::AsciiName(static_cast<const UINT8 *>(Data), Size));
  }
}

void WalkBelow(Walk &W, EFI_ACPI_HANDLE Root, EFI_ACPI_HANDLE Parent) {
  FuzzMachine &S = W.S;
  EFI_ACPI_HANDLE Child = nullptr;
  while (W.Terms < MAX_TERMS) {
    EFI_ACPI_HANDLE Previous = Child;
    EFI_STATUS Status = S.Sdt->GetChild(Parent, &Child);
    if (Previous != nullptr) Check(S.Sdt->Close(Previous) == EFI_SUCCESS);
    if (Status != EFI_SUCCESS) Check(Status == EFI_INVALID_PARAMETER);
    if (Status != EFI_SUCCESS || Child == nullptr) return;
    W.Terms++;
    VisitOptions(W, Root, Child);
    WalkBelow(W, Root, Child);
  }
  if (Child != nullptr) Check(S.Sdt->Close(Child) == EFI_SUCCESS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *Argc, char ***Argv) {
  return testsupport::StartFuzzingBootedMachine(Argc, Argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzMachine &S = testsupport::BootedFuzzMachine();
  std::vector<UINT8> Table = amltest::Table("SSDT", amltest::Bytes(Data, Data + Size), 0);
  UINTN Key = 0;
  if (S.Tables->InstallAcpiTable(S.Tables, Table.data(), Table.size(), &Key) != EFI_SUCCESS) return 0;
  host::Platform &P = S.Machine.platform();
  size_t Before = P.LiveBlocks().size();
  EFI_ACPI_HANDLE Root = nullptr;
  Check(S.Sdt->OpenSdt(Key, &Root) == EFI_SUCCESS);
  Walk W{S};
  WalkBelow(W, Root, Root);
  Search(W, Root, Root, "\\");
  Check(S.Sdt->Close(Root) == EFI_SUCCESS);
  Check(P.LiveBlocks().size() == Before);
  Check(P.Violations().empty());
  S.Tables->UninstallAcpiTable(S.Tables, Key);
  return 0;
}
