#include "AmlCommand.h"

#include "AmlName.h"
#include "TableFile.h"
#include "Options.h"
#include <OsView/Finding.h>
#include <OsView/Layouts.h>
#include "StatusName.h"

#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiSdt.h>
#include <Uefi/Protocol/AcpiTable.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char kAmlUsage[] =
    "usage: acpisim aml tree FILE\n"
    "       acpisim aml find FILE PATH [PATH...]\n";

// A failing protocol call: the message names the call and its status.
struct ServiceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Require(EFI_STATUS Status, const std::string &Call) {
  if (Status != EFI_SUCCESS) throw ServiceError(Call + " failed with " + acpisim::StatusName(Status));
}

using osview::Hex;

// The key the SDT protocol announces for a table entering the store. GetAcpiTable never lists
// tables installed through EFI_ACPI_TABLE_PROTOCOL, so a consumer learns their key this way.
UINTN AnnouncedKey = 0;

EFI_STATUS EFIAPI RecordAnnouncedKey(EFI_ACPI_SDT_HEADER *, EFI_ACPI_TABLE_VERSION, UINTN TableKey) {
  AnnouncedKey = TableKey;
  return EFI_SUCCESS;
}

// The table installed in a booted default machine and opened through the SDT protocol.
class InstalledTable {
 public:
  explicit InstalledTable(const std::vector<uint8_t> &Table) : M(host::DefaultBoard()) {
    Require(M.Boot(), "boot");
    host::Platform &P = M.platform();
    Sdt = static_cast<EFI_ACPI_SDT_PROTOCOL *>(P.FindProtocol(gEfiAcpiSdtProtocolGuid));
    Tables = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(P.FindProtocol(gEfiAcpiTableProtocolGuid));
    if (Sdt == nullptr || Tables == nullptr) throw ServiceError("the ACPI protocols are not installed");
    Key = Install(Table);
    Require(Sdt->OpenSdt(Key, &Root), "OpenSdt");
  }
  ~InstalledTable() {
    if (Root != nullptr) Sdt->Close(Root);
  }
  InstalledTable(const InstalledTable &) = delete;
  InstalledTable &operator=(const InstalledTable &) = delete;

  // Another table beside it, as another driver would install one; returns its key.
  UINTN Install(const std::vector<uint8_t> &Table) {
    std::vector<uint8_t> Copy = Table;
    UINTN Installed = 0;
    Require(Sdt->RegisterNotify(TRUE, RecordAnnouncedKey), "RegisterNotify");
    Require(Tables->InstallAcpiTable(Tables, Copy.data(), Copy.size(), &Installed), "InstallAcpiTable");
    Require(Sdt->RegisterNotify(FALSE, RecordAnnouncedKey), "RegisterNotify");
    if (AnnouncedKey != Installed) throw ServiceError("the installed table was announced with another key");
    return Installed;
  }

  EFI_ACPI_SDT_PROTOCOL *Sdt = nullptr;
  EFI_ACPI_TABLE_PROTOCOL *Tables = nullptr;
  EFI_ACPI_HANDLE Root = nullptr;
  UINTN Key = 0;

 private:
  host::Machine M;
};

std::string UintValue(const uint8_t *Bytes, UINTN Size) {
  uint64_t Value = 0;
  for (UINTN Byte = Size; Byte-- > 0;) Value = Value << 8 | Bytes[Byte];
  return Hex(Value, static_cast<int>(2 * Size));
}

std::string DescribeOption(EFI_ACPI_DATA_TYPE Type, const uint8_t *Data, UINTN Size, UINTN Key) {
  switch (Type) {
    case EFI_ACPI_DATA_TYPE_NAME_STRING:
      return "NameString(" + acpisim::AsciiName(Data, Size) + ")";
    case EFI_ACPI_DATA_TYPE_UINT:
      return "UInt(" + UintValue(Data, Size) + ")";
    case EFI_ACPI_DATA_TYPE_STRING:
      return "String(\"" + std::string(reinterpret_cast<const char *>(Data), Size - 1) + "\")";
    case EFI_ACPI_DATA_TYPE_CHILD:
      return "Child(" + Hex(reinterpret_cast<UINTN>(Data) - Key, 4) + "+" + std::to_string(Size) + ")";
    default:
      return "Type" + std::to_string(Type);
  }
}

// A term as the tree shows it: "0x0024 5B82 NameString(PCI0)", where it starts in the table,
// its opcode bytes and its options. An option that cannot be read ends the line with why.
struct TermText {
  std::string Line;
  std::optional<UINTN> Offset;  // unknown when not even the opcode can be read
  bool Whole = true;
};

TermText DescribeTerm(EFI_ACPI_SDT_PROTOCOL *Sdt, EFI_ACPI_HANDLE Term, UINTN Key) {
  TermText Text;
  EFI_ACPI_DATA_TYPE Type = EFI_ACPI_DATA_TYPE_NONE;
  const VOID *Data = nullptr;
  UINTN Size = 0;
  for (UINTN Index = 0;; Index++) {
    EFI_STATUS Status = Sdt->GetOption(Term, Index, &Type, &Data, &Size);
    if (Status != EFI_SUCCESS) {
      Text.Line += (Text.Line.empty() ? "" : " ") + std::string("error: option ") + std::to_string(Index) +
                   ": GetOption failed with " + acpisim::StatusName(Status);
      Text.Whole = false;
      return Text;
    }
    if (Type == EFI_ACPI_DATA_TYPE_NONE) return Text;
    const auto *Bytes = static_cast<const uint8_t *>(Data);
    if (Index > 0) {
      Text.Line += " " + DescribeOption(Type, Bytes, Size, Key);
      continue;
    }
    Text.Offset = reinterpret_cast<UINTN>(Bytes) - Key;
    Text.Line = Hex(*Text.Offset, 4) + " ";
    for (UINTN Byte = 0; Byte < Size; Byte++) Text.Line += Hex(Bytes[Byte], 2).substr(2);
  }
}

// Lines deeper than this are indented no further but carry their depth, so that deeply nested
// AML prints in output linear in its size.
constexpr size_t kMaxIndent = 64;

std::string Indent(size_t Depth) {
  if (Depth <= kMaxIndent) return std::string(2 * Depth, ' ');
  return std::string(2 * kMaxIndent, ' ') + "[depth " + std::to_string(Depth) + "] ";
}

std::string OffsetText(const std::optional<UINTN> &Offset) { return Offset ? Hex(*Offset, 4) : "an unreadable term"; }

struct WalkResult {
  size_t Failures = 0;
  size_t Deepest = 0;        // levels of terms inside the table
  std::string FirstFailure;  // where and why, for a one-line message
};

// Every term of the table, depth first, with a stack of its own: AML can nest far deeper than
// the tool's stack. A term whose children cannot be opened is reported where they would stand,
// and the walk goes on with the terms after it. Out is null when only the result matters.
WalkResult WalkTree(InstalledTable &T, std::ostream *Out) {
  struct Level {
    Level(EFI_ACPI_HANDLE Parent, std::optional<UINTN> ParentOffset) : Parent(Parent), ParentOffset(ParentOffset) {}
    EFI_ACPI_HANDLE Parent;
    std::optional<UINTN> ParentOffset;  // none for the table itself
    EFI_ACPI_HANDLE Child = nullptr;
    std::optional<UINTN> ChildOffset;
    bool HadChild = false;
  };
  WalkResult Result;
  std::vector<Level> Stack{Level(T.Root, std::nullopt)};
  while (!Stack.empty()) {
    Level &Top = Stack.back();
    size_t Depth = Stack.size() - 1;
    EFI_ACPI_HANDLE Previous = Top.Child;
    EFI_STATUS Status = T.Sdt->GetChild(Top.Parent, &Top.Child);
    if (Previous != nullptr) T.Sdt->Close(Previous);
    if (Status != EFI_SUCCESS) {
      std::string Where = Top.HadChild       ? "the term after " + OffsetText(Top.ChildOffset)
                          : Top.ParentOffset ? "the first term inside " + OffsetText(Top.ParentOffset)
                                             : "the first term of the table";
      std::string Why = Where + " cannot be opened: GetChild failed with " + acpisim::StatusName(Status);
      if (Result.Failures++ == 0) Result.FirstFailure = Why;
      if (Out != nullptr) *Out << Indent(Depth) << "error: " << Why << '\n';
      Top.Child = nullptr;
    }
    if (Top.Child == nullptr) {
      Stack.pop_back();  // the level below closes this level's parent when it moves on
      continue;
    }
    TermText Text = DescribeTerm(T.Sdt, Top.Child, T.Key);
    if (!Text.Whole && Result.Failures++ == 0) Result.FirstFailure = "the term at " + OffsetText(Text.Offset) + ": " + Text.Line;
    if (Out != nullptr) *Out << Indent(Depth) << Text.Line << '\n';
    Top.ChildOffset = Text.Offset;
    Top.HadChild = true;
    Result.Deepest = std::max(Result.Deepest, Depth + 1);
    EFI_ACPI_HANDLE Child = Top.Child;
    Stack.emplace_back(Child, Text.Offset);
  }
  return Result;
}

int RunTree(const std::string &File) {
  InstalledTable T(acpisim::LoadTableFile(File));
  WalkResult Result = WalkTree(T, &std::cout);
  if (Result.Failures == 0) return 0;
  std::cout.flush();
  std::cerr << "acpisim: aml: " << Result.Failures << " term(s) could not be read (marked \"error:\" above); the first: "
            << Result.FirstFailure << '\n';
  return 1;
}

// Whether FindPath refuses the path itself: it then refuses it in a table without AML too.
bool PathIsRefused(InstalledTable &T, std::string Path) {
  std::vector<uint8_t> Empty(sizeof(osview::RawHeader));
  osview::RawHeader Header{};
  std::memcpy(Header.Signature, "SSDT", 4);
  Header.Length = sizeof Header;
  Header.Revision = 2;
  std::memcpy(Empty.data(), &Header, sizeof Header);
  uint8_t Sum = 0;
  for (uint8_t Byte : Empty) Sum = static_cast<uint8_t>(Sum + Byte);
  Empty[offsetof(osview::RawHeader, Checksum)] = static_cast<uint8_t>(-Sum);
  UINTN Key = T.Install(Empty);
  EFI_ACPI_HANDLE Root = nullptr;
  Require(T.Sdt->OpenSdt(Key, &Root), "OpenSdt");
  EFI_ACPI_HANDLE Found = nullptr;
  EFI_STATUS Status = T.Sdt->FindPath(Root, Path.data(), &Found);
  if (Found != nullptr) T.Sdt->Close(Found);
  T.Sdt->Close(Root);
  Require(T.Tables->UninstallAcpiTable(T.Tables, Key), "UninstallAcpiTable");
  return Status == EFI_INVALID_PARAMETER;
}

// Why FindPath could not search the table: a term it cannot open, or nesting past its bound.
std::string WhyUnsearchable(InstalledTable &T) {
  WalkResult Walk = WalkTree(T, nullptr);
  if (Walk.Failures > 0) return Walk.FirstFailure;
  return "its terms nest " + std::to_string(Walk.Deepest) + " levels deep, deeper than FindPath searches";
}

// One line per path; the status is 1 when any path names no declared object.
int RunFind(const std::string &File, const std::vector<std::string> &Paths) {
  InstalledTable T(acpisim::LoadTableFile(File));
  int Result = 0;
  for (std::string Path : Paths) {
    EFI_ACPI_HANDLE Found = nullptr;
    EFI_STATUS Status = T.Sdt->FindPath(T.Root, Path.data(), &Found);
    if (Status == EFI_INVALID_PARAMETER) {
      if (PathIsRefused(T, Path))
        throw acpisim::UsageError("FindPath refused '" + Path + "' (" + acpisim::StatusName(Status) + ")");
      throw ServiceError("cannot search '" + File + "' for '" + Path + "': " + WhyUnsearchable(T));
    }
    Require(Status, "FindPath");
    if (Found == nullptr) {
      std::cout << Path << ": not found\n";
      Result = 1;
      continue;
    }
    TermText Text = DescribeTerm(T.Sdt, Found, T.Key);
    T.Sdt->Close(Found);
    // Only the root scope, the table itself, has no opcode to show.
    if (!Text.Offset) Text.Line = Path + ": the root scope (the whole table)";
    else if (!Text.Whole) Result = 1;
    std::cout << Text.Line << '\n';
  }
  return Result;
}

}  // namespace

int RunAmlCommand(int argc, char **argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  try {
    if (Args.size() == 2 && Args[0] == "tree") return RunTree(Args[1]);
    if (Args.size() >= 3 && Args[0] == "find") return RunFind(Args[1], {Args.begin() + 2, Args.end()});
    std::cerr << kAmlUsage;
    return 2;
  } catch (const acpisim::UsageError &Error) {
    std::cerr << "acpisim: " << Error.what() << '\n';
    return 2;
  } catch (const std::exception &Error) {
    // A failing service, or anything else that ends the walk: a failure, never an abort.
    std::cerr << "acpisim: aml: " << Error.what() << '\n';
    return 1;
  }
}
