// Sequences of what a consumer does with EFI_ACPI_SDT_PROTOCOL on a booted machine, beside
// Table protocol installs and uninstalls of small definition blocks: OpenSdt by a live key, a
// removed key or any number, Open on arbitrary bytes, walks of GetChild, GetOption, SetOption
// (each option written back over itself) and Close, RegisterNotify registering and
// unregistering, GetAcpiTable by index. After every call TotalLength equals what the counted
// tables need and every live key finds its table; every registered function is told of each
// install, once for each time it was registered, under the key the install hands back; at the
// end of an input every handle is closed and nothing it allocated is left. The machine boots
// once.
#include <AmlTestBytes.h>
#include <FuzzMachine.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using testsupport::Check;
using Input = testsupport::FuzzInput;

constexpr size_t MAX_CALLS = 48;
constexpr size_t MAX_STEPS = 32;  // walk steps per OpenSdt
constexpr size_t MAX_BODY = 48;

using testsupport::FuzzMachine;
using testsupport::KeyFindsTable;

// Three notification functions, each counting what it was told and keeping the last key. They
// hear of a table before it is stored, so the key can only be checked once the install returns.
constexpr size_t NOTIFIERS = 3;
size_t gTold[NOTIFIERS];
UINTN gToldKey[NOTIFIERS];

template <size_t N>
EFI_STATUS EFIAPI Notify(EFI_ACPI_SDT_HEADER *Table, EFI_ACPI_TABLE_VERSION, UINTN Key) {
  Check(Table != nullptr && Table->Length >= sizeof(EFI_ACPI_DESCRIPTION_HEADER));
  gTold[N]++;
  gToldKey[N] = Key;
  return EFI_SUCCESS;
}

constexpr EFI_ACPI_NOTIFICATION_FN NOTIFY[NOTIFIERS] = {Notify<0>, Notify<1>, Notify<2>};

struct Model {
  std::vector<UINTN> Live;      // keys installed by this input and not removed
  std::vector<UINTN> Stale;     // keys this input removed
  size_t Registered[NOTIFIERS] = {};
};

void CheckStore(FuzzMachine &S, const Model &M) {
  testsupport::CheckTotalLength(S);
  for (UINTN Key : M.Live) Check(KeyFindsTable(S, Key));
}

void Install(FuzzMachine &S, Input &In, Model &M) {
  std::vector<UINT8> Body(In.Byte() % (MAX_BODY + 1));
  for (UINT8 &B : Body) B = In.Byte();
  std::vector<UINT8> Table = amltest::Table("SSDT", Body);
  size_t Before[NOTIFIERS];
  std::copy(gTold, gTold + NOTIFIERS, Before);
  UINTN Key = 0;
  if (S.Tables->InstallAcpiTable(S.Tables, Table.data(), Table.size(), &Key) != EFI_SUCCESS) return;
  M.Live.push_back(Key);
  for (size_t N = 0; N < NOTIFIERS; N++) {
    Check(gTold[N] == Before[N] + M.Registered[N]);
    if (M.Registered[N] != 0) Check(gToldKey[N] == Key);
  }
}

void Uninstall(FuzzMachine &S, Input &In, Model &M) {
  if (M.Live.empty()) return;
  size_t Index = In.Byte() % M.Live.size();
  Check(S.Tables->UninstallAcpiTable(S.Tables, M.Live[Index]) == EFI_SUCCESS);
  M.Stale.push_back(M.Live[Index]);
  M.Live.erase(M.Live.begin() + static_cast<long>(Index));
}

// GetOption on Term, then the option written back over itself must leave it as it read.
void VisitOption(FuzzMachine &S, Input &In, EFI_ACPI_HANDLE Term) {
  UINTN Index = In.Byte() % 8;
  EFI_ACPI_DATA_TYPE Type = EFI_ACPI_DATA_TYPE_NONE;
  const VOID *Data = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = S.Sdt->GetOption(Term, Index, &Type, &Data, &Size);
  Check(Status == EFI_SUCCESS || Status == EFI_INVALID_PARAMETER);
  if (Status != EFI_SUCCESS || Type == EFI_ACPI_DATA_TYPE_NONE) return;
  std::vector<UINT8> Same(static_cast<const UINT8 *>(Data), static_cast<const UINT8 *>(Data) + Size);
  Check(S.Sdt->SetOption(Term, Index, Same.data(), Same.size()) == EFI_SUCCESS);
  EFI_ACPI_DATA_TYPE Again = EFI_ACPI_DATA_TYPE_NONE;
  Check(S.Sdt->GetOption(Term, Index, &Again, &Data, &Size) == EFI_SUCCESS);
  Check(Again == Type && Size == Same.size() && std::memcmp(Data, Same.data(), Size) == 0);
}

// A walk the input steers: the next child, down into it, back up, or one of its options. Every
// handle it opens is closed before it returns.
void Walk(FuzzMachine &S, Input &In, EFI_ACPI_HANDLE Root) {
  std::vector<EFI_ACPI_HANDLE> Path{Root};
  EFI_ACPI_HANDLE Child = nullptr;
  for (size_t Step = 0; Step < MAX_STEPS && !In.Empty(); Step++) {
    uint8_t Op = In.Byte() % 4;
    if (Op == 0) {
      EFI_ACPI_HANDLE Previous = Child;
      EFI_STATUS Status = S.Sdt->GetChild(Path.back(), &Child);
      if (Previous != nullptr) Check(S.Sdt->Close(Previous) == EFI_SUCCESS);
      Check(Status == EFI_SUCCESS || Status == EFI_INVALID_PARAMETER);
      if (Status != EFI_SUCCESS) Child = nullptr;
    } else if (Op == 1 && Child != nullptr) {
      Path.push_back(Child);
      Child = nullptr;
    } else if (Op == 2 && Path.size() > 1) {
      if (Child != nullptr) Check(S.Sdt->Close(Child) == EFI_SUCCESS);
      Child = Path.back();
      Path.pop_back();
    } else if (Op == 3) {
      VisitOption(S, In, Child != nullptr ? Child : Path.back());
    }
  }
  if (Child != nullptr) Check(S.Sdt->Close(Child) == EFI_SUCCESS);
  while (!Path.empty()) {
    Check(S.Sdt->Close(Path.back()) == EFI_SUCCESS);
    Path.pop_back();
  }
}

void Open(FuzzMachine &S, Input &In, const Model &M) {
  uint8_t Which = In.Byte() % 3;
  UINTN Key = 0;
  if (Which == 0 && !M.Live.empty()) Key = M.Live[In.Byte() % M.Live.size()];
  else if (Which == 1 && !M.Stale.empty()) Key = M.Stale[In.Byte() % M.Stale.size()];
  else Key = In.Word();
  bool Expected = KeyFindsTable(S, Key);
  EFI_ACPI_HANDLE Root = nullptr;
  EFI_STATUS Status = S.Sdt->OpenSdt(Key, &Root);
  Check(Expected ? Status == EFI_SUCCESS : Status == EFI_INVALID_PARAMETER);
  if (Status == EFI_SUCCESS) Walk(S, In, Root);
}

void OpenBytes(FuzzMachine &S, Input &In) {
  std::vector<UINT8> Bytes(1 + In.Byte() % MAX_BODY);
  for (UINT8 &B : Bytes) B = In.Byte();
  EFI_ACPI_HANDLE Handle = nullptr;
  EFI_STATUS Status = S.Sdt->Open(Bytes.data(), &Handle);
  if (Status == EFI_SUCCESS) Walk(S, In, Handle);
  else Check(Handle == nullptr);
}

void Register(FuzzMachine &S, Input &In, Model &M) {
  uint8_t Byte = In.Byte();
  size_t N = (Byte >> 1) % (NOTIFIERS + 1);
  bool On = Byte & 1;
  if (N == NOTIFIERS) {
    Check(S.Sdt->RegisterNotify(On, nullptr) == EFI_INVALID_PARAMETER);
    return;
  }
  EFI_STATUS Status = S.Sdt->RegisterNotify(On, NOTIFY[N]);
  if (On) {
    Check(Status == EFI_SUCCESS);
    M.Registered[N]++;
  } else {
    Check(Status == (M.Registered[N] != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER));
    if (Status == EFI_SUCCESS) M.Registered[N]--;
  }
}

// A copy of the first stored table at or after Index that the Table protocol did not install.
void GetByIndex(FuzzMachine &S, Input &In) {
  UINTN Index = In.Byte() % 0x40;
  if (In.Byte() == 0xFF) Index = In.Word();
  UINTN Expected = Index;
  auto ByTableProtocol = [](UINT32 Version) { return Version == 0xFFFFFFFE || Version == 0xFFFFFFFF; };
  while (Expected < S.Store->Tables.Count &&
         ByTableProtocol(static_cast<ACPI_TABLE_ITEM *>(S.Store->Tables.Items[Expected])->Version))
    Expected++;
  EFI_ACPI_SDT_HEADER *Table = nullptr;
  EFI_ACPI_TABLE_VERSION Version = 0;
  UINTN Key = 0;
  EFI_STATUS Status = S.Sdt->GetAcpiTable(Index, &Table, &Version, &Key);
  if (static_cast<INTN>(Index) < 0 || Expected >= S.Store->Tables.Count) {
    Check(Status == EFI_NOT_FOUND);
    return;
  }
  Check(Status == EFI_SUCCESS);
  auto *Item = static_cast<ACPI_TABLE_ITEM *>(S.Store->Tables.Items[Expected]);
  Check(Key == reinterpret_cast<UINTN>(Item->Table) && Version == Item->Version);
  Check(Table != reinterpret_cast<void *>(Item->Table) && std::memcmp(Table, Item->Table, Item->Table->Length) == 0);
  S.Machine.platform().BootServices()->FreePool(Table);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *Argc, char ***Argv) {
  return testsupport::StartFuzzingBootedMachine(Argc, Argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzMachine &S = testsupport::BootedFuzzMachine();
  host::Platform &P = S.Machine.platform();
  host::MemorySnapshot Before = P.SnapshotMemory();
  Input In{Data, Size};
  Model M;
  for (size_t Call = 0; Call < MAX_CALLS && !In.Empty(); Call++) {
    switch (In.Byte() % 6) {
      case 0: Install(S, In, M); break;
      case 1: Uninstall(S, In, M); break;
      case 2: Open(S, In, M); break;
      case 3: OpenBytes(S, In); break;
      case 4: Register(S, In, M); break;
      case 5: GetByIndex(S, In); break;
    }
    CheckStore(S, M);
  }
  for (size_t N = 0; N < NOTIFIERS; N++) {
    for (; M.Registered[N] != 0; M.Registered[N]--) Check(S.Sdt->RegisterNotify(FALSE, NOTIFY[N]) == EFI_SUCCESS);
    Check(S.Sdt->RegisterNotify(FALSE, NOTIFY[N]) == EFI_INVALID_PARAMETER);
  }
  for (UINTN Key : M.Live) Check(S.Tables->UninstallAcpiTable(S.Tables, Key) == EFI_SUCCESS);
  M.Live.clear();
  CheckStore(S, M);
  // The store's list and the notification list may each have grown into a new block that they
  // keep; nothing else this input allocated may stay.
  testsupport::CheckLeftBehind(S, Before, 2);
  return 0;
}
