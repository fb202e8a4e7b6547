// Arbitrary AML bodies installed as a table and walked through EFI_ACPI_SDT_PROTOCOL: OpenSdt,
// GetChild over the whole tree, GetOption and SetOption of every option, FindPath with names
// taken from the body, Close. The machine boots once; each input is installed and uninstalled.
#include <FuzzFlags.h>
#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <Sdt/SdtHandles.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiTable.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t MAX_TERMS = 4000;  // handles opened per input
constexpr size_t MAX_SEARCHES = 8;  // FindPath calls per input
constexpr size_t HEADER = sizeof(EFI_ACPI_DESCRIPTION_HEADER);

struct FuzzMachine {
  host::Machine Machine{host::DefaultBoard()};
  EFI_ACPI_SDT_PROTOCOL *Sdt = nullptr;
  EFI_ACPI_TABLE_PROTOCOL *Tables = nullptr;
  size_t Terms = 0;
  size_t Searches = 0;
};

FuzzMachine &Booted() {
  static FuzzMachine *S = [] {
    auto *New = new FuzzMachine;
    if (New->Machine.Boot() != EFI_SUCCESS) std::abort();
    host::Platform &P = New->Machine.platform();
    New->Sdt = static_cast<EFI_ACPI_SDT_PROTOCOL *>(P.FindProtocol(gEfiAcpiSdtProtocolGuid));
    New->Tables = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(P.FindProtocol(gEfiAcpiTableProtocolGuid));
    if (New->Sdt == nullptr || New->Tables == nullptr) std::abort();
    return New;
  }();
  return *S;
}

void Check(bool Holds) {
  if (!Holds) std::abort();
}

// An ASCII path for a NameString option ("\_SB_.PCI0" style), or "" when it has none.
std::string AsciiPath(const UINT8 *Name, UINTN Size) {
  std::string Path;
  UINTN At = 0;
  while (At < Size && (Name[At] == '\\' || Name[At] == '^')) Path += static_cast<char>(Name[At++]);
  UINTN Segments = 1;
  if (At < Size && Name[At] == 0x2E) {
    Segments = 2;
    At++;
  } else if (At + 1 < Size && Name[At] == 0x2F) {
    Segments = Name[At + 1];
    At += 2;
  }
  for (UINTN Seg = 0; Seg < Segments && At + 4 <= Size; Seg++, At += 4) {
    if (Seg > 0) Path += '.';
    Path.append(reinterpret_cast<const char *>(Name + At), 4);
  }
  return Path;
}

void Search(FuzzMachine &S, EFI_ACPI_HANDLE Root, EFI_ACPI_HANDLE Term, const std::string &Path) {
  for (EFI_ACPI_HANDLE Below : {Root, Term}) {
    if (S.Searches++ >= MAX_SEARCHES) return;
    std::string Copy = Path;
    EFI_ACPI_HANDLE Found = nullptr;
    EFI_STATUS Status = S.Sdt->FindPath(Below, Copy.data(), &Found);
    Check(Status == EFI_SUCCESS || Status == EFI_INVALID_PARAMETER);
    if (Found != nullptr) Check(S.Sdt->Close(Found) == EFI_SUCCESS);
  }
}

// Reads every option and writes each back over itself, which leaves the AML as it was.
void VisitOptions(FuzzMachine &S, EFI_ACPI_HANDLE Root, EFI_ACPI_HANDLE Term) {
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
    if (Type == EFI_ACPI_DATA_TYPE_NAME_STRING) Search(S, Root, Term, AsciiPath(static_cast<const UINT8 *>(Data), Size));
  }
}

void WalkBelow(FuzzMachine &S, EFI_ACPI_HANDLE Root, EFI_ACPI_HANDLE Parent) {
  EFI_ACPI_HANDLE Child = nullptr;
  while (S.Terms < MAX_TERMS) {
    EFI_ACPI_HANDLE Previous = Child;
    EFI_STATUS Status = S.Sdt->GetChild(Parent, &Child);
    if (Previous != nullptr) Check(S.Sdt->Close(Previous) == EFI_SUCCESS);
    if (Status != EFI_SUCCESS) Check(Status == EFI_INVALID_PARAMETER);
    if (Status != EFI_SUCCESS || Child == nullptr) return;
    S.Terms++;
    VisitOptions(S, Root, Child);
    WalkBelow(S, Root, Child);
  }
  if (Child != nullptr) Check(S.Sdt->Close(Child) == EFI_SUCCESS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *Argc, char ***Argv) {
  testsupport::TurnOffHostLeakChecks(Argc, Argv);
  Booted();  // loads the driver module before fuzzing starts, so its coverage counters count
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzMachine &S = Booted();
  std::vector<UINT8> Table(HEADER + Size, 0);
  std::memcpy(Table.data(), "SSDT", 4);
  UINT32 Length = static_cast<UINT32>(Table.size());
  std::memcpy(Table.data() + 4, &Length, 4);
  if (Size != 0) std::memcpy(Table.data() + HEADER, Data, Size);
  UINTN Key = 0;
  if (S.Tables->InstallAcpiTable(S.Tables, Table.data(), Table.size(), &Key) != EFI_SUCCESS) return 0;
  host::Platform &P = S.Machine.platform();
  size_t Before = P.LiveBlocks().size();
  EFI_ACPI_HANDLE Root = nullptr;
  Check(S.Sdt->OpenSdt(Key, &Root) == EFI_SUCCESS);
  S.Terms = 0;
  S.Searches = 0;
  WalkBelow(S, Root, Root);
  Search(S, Root, Root, "\\");
  Check(S.Sdt->Close(Root) == EFI_SUCCESS);
  Check(P.LiveBlocks().size() == Before);
  Check(P.Violations().empty());
  S.Tables->UninstallAcpiTable(S.Tables, Key);
  return 0;
}
