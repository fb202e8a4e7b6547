// Sequences of what other drivers do to the table store: Table protocol installs and uninstalls
// of arbitrary tables (any signature, length and revision, the FADT, DSDT, FACS and root tables
// among them), Support protocol SetAcpiTable additions, replacements and removals with any
// version mask, GetAcpiTable and PublishTables. After every call TotalLength equals what the
// counted tables need and every key handed out and not yet removed finds its table; after each
// input the published block reads back whole with valid checksums, and nothing this input
// allocated is left once its tables are removed. The machine boots once.
#include <FuzzMachine.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using testsupport::Check;
using Input = testsupport::FuzzInput;

constexpr size_t MAX_CALLS = 64;
constexpr size_t HEADER = sizeof(EFI_ACPI_DESCRIPTION_HEADER);
constexpr const char *SIGNATURES[] = {"FACP", "DSDT", "FACS", "RSDT", "XSDT", "SSDT", "APIC", "OEMX"};

using testsupport::FuzzMachine;

// A table as another driver hands it: a header whose fields come from the input, then a body.
std::vector<uint8_t> MakeTable(Input &In) {
  uint8_t Kind = In.Byte();
  uint32_t Length = In.Byte();
  Length |= uint32_t(In.Byte() & 0x01) << 8;
  std::vector<uint8_t> Bytes(Length < HEADER ? HEADER : Length, 0);
  std::memcpy(Bytes.data(), SIGNATURES[Kind % 8], 4);
  if (Kind >= 0xF0) {
    for (int I = 0; I < 4; I++) Bytes[I] = In.Byte();
  }
  std::memcpy(Bytes.data() + 4, &Length, 4);
  Bytes[8] = In.Byte();  // revision
  for (size_t I = 10; I < Bytes.size() && !In.Empty(); I++) Bytes[I] = In.Byte();
  uint8_t Sum = 0;
  for (size_t I = 0; I < Bytes.size() && I < Length; I++) Sum += Bytes[I];
  Bytes[9] = static_cast<uint8_t>(0 - Sum);
  return Bytes;
}

struct Handed {
  UINTN Key;
  uint32_t Signature;
};

void CheckStore(FuzzMachine &S, const std::vector<Handed> &Keys) {
  testsupport::CheckTotalLength(S);
  for (const Handed &H : Keys) {
    UINTN Index = 0;
    Check(S.FindByKey(H.Key, &Index) == EFI_SUCCESS);
    auto *Item = static_cast<ACPI_TABLE_ITEM *>(S.Store->Tables.Items[Index]);
    Check(Item->Table->Signature == H.Signature);
  }
}

void Forget(std::vector<Handed> &Keys, size_t Index) { Keys.erase(Keys.begin() + static_cast<long>(Index)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *Argc, char ***Argv) {
  return testsupport::StartFuzzingBootedMachine(Argc, Argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzMachine &S = testsupport::BootedFuzzMachine();
  host::Platform &P = S.Machine.platform();
  host::MemorySnapshot Before = P.SnapshotMemory();
  Input In{Data, Size};
  std::vector<Handed> Keys;
  for (size_t Call = 0; Call < MAX_CALLS && !In.Empty(); Call++) {
    uint8_t Op = In.Byte() % 6;
    if (Op == 0) {
      std::vector<uint8_t> Table = MakeTable(In);
      UINTN Size2 = In.Byte() % 2 ? Table.size() : In.Byte();  // a buffer size that may not match
      UINTN Key = 0;
      if (S.Tables->InstallAcpiTable(S.Tables, Table.data(), Size2, &Key) == EFI_SUCCESS) {
        Keys.push_back({Key, *reinterpret_cast<uint32_t *>(Table.data())});
      }
    } else if (Op == 1 && !Keys.empty()) {
      size_t Index = In.Byte() % Keys.size();
      if (S.Tables->UninstallAcpiTable(S.Tables, Keys[Index].Key) == EFI_SUCCESS) Forget(Keys, Index);
    } else if (Op == 2) {
      std::vector<uint8_t> Table = MakeTable(In);
      UINT32 Version = In.Byte() & 0x1F;
      UINTN Key = 0;
      // A replacement names a key of this input; a new table starts from 0.
      size_t Index = Keys.empty() ? 0 : In.Byte() % (Keys.size() + 1);
      if (Index < Keys.size()) Key = Keys[Index].Key;
      if (S.Support->SetAcpiTable(S.Support, Table.data(), In.Byte() & 1, Version, &Key) == EFI_SUCCESS) {
        if (Index < Keys.size()) Forget(Keys, Index);
        Keys.push_back({Key, *reinterpret_cast<uint32_t *>(Table.data())});
      }
    } else if (Op == 3 && !Keys.empty()) {
      size_t Index = In.Byte() % Keys.size();
      UINTN Key = Keys[Index].Key;
      UINT32 Version = In.Byte() & 0x1F;
      if (S.Support->SetAcpiTable(S.Support, nullptr, FALSE, Version, &Key) == EFI_SUCCESS) {
        if (!testsupport::KeyFindsTable(S, Keys[Index].Key)) Forget(Keys, Index);
      }
    } else if (Op == 4) {
      S.Support->PublishTables(S.Support, In.Byte() & 0x1F);
    } else if (Op == 5) {
      VOID *Copy = nullptr;
      UINT32 Version = 0;
      UINTN Key = 0;
      if (S.Support->GetAcpiTable(S.Support, In.Byte(), &Copy, &Version, &Key) == EFI_SUCCESS) {
        Check(testsupport::KeyFindsTable(S, Key));
        P.BootServices()->FreePool(Copy);
      }
    }
    CheckStore(S, Keys);
  }
  testsupport::CheckPublishedBlock(S);
  for (const Handed &H : Keys) {
    if (S.Tables->UninstallAcpiTable(S.Tables, H.Key) == EFI_SUCCESS) continue;
    UINTN Key = H.Key;
    S.Support->SetAcpiTable(S.Support, nullptr, FALSE, 0x1F, &Key);
  }
  Keys.clear();
  CheckStore(S, Keys);
  // A table the root tables need stays when its removal is refused (a FADT of this input that
  // replaced the start-up one), and with it its two blocks of boot-services pool, its item and
  // its copy; the store's list may have grown into a new block. Publication keeps its own block
  // in ACPI memory. Anything else this input allocated must be gone.
  size_t Kept = 0;
  for (UINTN I = 0; I < S.Store->Tables.Count; I++) {
    std::optional<host::BlockInfo> Item = P.FindBlock(S.Store->Tables.Items[I]);
    Check(Item.has_value());
    if (Item->Serial > Before.Serial) Kept++;
  }
  testsupport::CheckLeftBehind(S, Before, 2 * Kept + 1);
  return 0;
}
