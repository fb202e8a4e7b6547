#include "AmlCommand.h"

#include "Files.h"
#include "Options.h"
#include "StatusName.h"

#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiSdt.h>
#include <Uefi/Protocol/AcpiTable.h>

#include <cstdio>
#include <iostream>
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

std::string Hex(uint64_t Value, int Digits) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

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
    auto *Tables = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(P.FindProtocol(gEfiAcpiTableProtocolGuid));
    if (Sdt == nullptr || Tables == nullptr) throw ServiceError("the ACPI protocols are not installed");
    std::vector<uint8_t> Copy = Table;
    UINTN Installed = 0;
    Require(Sdt->RegisterNotify(TRUE, RecordAnnouncedKey), "RegisterNotify");
    Require(Tables->InstallAcpiTable(Tables, Copy.data(), Copy.size(), &Installed), "InstallAcpiTable");
    Require(Sdt->RegisterNotify(FALSE, RecordAnnouncedKey), "RegisterNotify");
    if (AnnouncedKey != Installed) throw ServiceError("the installed table was announced with another key");
    Key = Installed;
    Require(Sdt->OpenSdt(Key, &Root), "OpenSdt");
  }
  ~InstalledTable() {
    if (Root != nullptr) Sdt->Close(Root);
  }
  InstalledTable(const InstalledTable &) = delete;
  InstalledTable &operator=(const InstalledTable &) = delete;

  EFI_ACPI_SDT_PROTOCOL *Sdt = nullptr;
  EFI_ACPI_HANDLE Root = nullptr;
  UINTN Key = 0;

 private:
  host::Machine M;
};

// A NameString as ASCII: prefixes as they are, segments joined by '.'.
std::string AsciiName(const uint8_t *Name, UINTN Size) {
  std::string Text;
  UINTN At = 0;
  while (At < Size && (Name[At] == '\\' || Name[At] == '^')) Text += static_cast<char>(Name[At++]);
  if (At < Size && (Name[At] == 0x2E || Name[At] == 0x2F)) At += Name[At] == 0x2E ? 1 : 2;
  for (bool First = true; At + 4 <= Size; At += 4, First = false) {
    if (!First) Text += '.';
    Text.append(reinterpret_cast<const char *>(Name + At), 4);
  }
  return Text;
}

std::string UintValue(const uint8_t *Bytes, UINTN Size) {
  uint64_t Value = 0;
  for (UINTN Byte = Size; Byte-- > 0;) Value = Value << 8 | Bytes[Byte];
  return Hex(Value, static_cast<int>(2 * Size));
}

std::string DescribeOption(EFI_ACPI_DATA_TYPE Type, const uint8_t *Data, UINTN Size, UINTN Key) {
  switch (Type) {
    case EFI_ACPI_DATA_TYPE_NAME_STRING:
      return "NameString(" + AsciiName(Data, Size) + ")";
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

// "0x0024 5B82 NameString(PCI0)": where the term starts in the table, its opcode bytes, its options.
std::string DescribeTerm(EFI_ACPI_SDT_PROTOCOL *Sdt, EFI_ACPI_HANDLE Term, UINTN Key) {
  EFI_ACPI_DATA_TYPE Type = EFI_ACPI_DATA_TYPE_NONE;
  const VOID *Data = nullptr;
  UINTN Size = 0;
  Require(Sdt->GetOption(Term, 0, &Type, &Data, &Size), "GetOption");
  const auto *Opcode = static_cast<const uint8_t *>(Data);
  std::string Line = Hex(reinterpret_cast<UINTN>(Opcode) - Key, 4) + " ";
  for (UINTN Byte = 0; Byte < Size; Byte++) Line += Hex(Opcode[Byte], 2).substr(2);
  for (UINTN Index = 1;; Index++) {
    Require(Sdt->GetOption(Term, Index, &Type, &Data, &Size), "GetOption");
    if (Type == EFI_ACPI_DATA_TYPE_NONE) return Line;
    Line += " " + DescribeOption(Type, static_cast<const uint8_t *>(Data), Size, Key);
  }
}

void PrintBelow(InstalledTable &T, EFI_ACPI_HANDLE Parent, const std::string &Indent) {
  EFI_ACPI_HANDLE Child = nullptr;
  for (;;) {
    EFI_ACPI_HANDLE Previous = Child;
    EFI_STATUS Status = T.Sdt->GetChild(Parent, &Child);
    if (Previous != nullptr) T.Sdt->Close(Previous);
    Require(Status, "GetChild");
    if (Child == nullptr) return;
    std::cout << Indent << DescribeTerm(T.Sdt, Child, T.Key) << '\n';
    PrintBelow(T, Child, Indent + "  ");
  }
}

int RunTree(const std::string &File) {
  InstalledTable T(acpisim::LoadTableFile(File));
  PrintBelow(T, T.Root, "");
  return 0;
}

// One line per path; the status is 1 when any path names no declared object.
int RunFind(const std::string &File, const std::vector<std::string> &Paths) {
  InstalledTable T(acpisim::LoadTableFile(File));
  int Result = 0;
  for (std::string Path : Paths) {
    EFI_ACPI_HANDLE Found = nullptr;
    EFI_STATUS Status = T.Sdt->FindPath(T.Root, Path.data(), &Found);
    if (Status == EFI_INVALID_PARAMETER)
      throw acpisim::UsageError("FindPath refused '" + Path + "' (" + acpisim::StatusName(Status) + ")");
    Require(Status, "FindPath");
    if (Found == nullptr) {
      std::cout << Path << ": not found\n";
      Result = 1;
      continue;
    }
    std::string Line = DescribeTerm(T.Sdt, Found, T.Key);
    T.Sdt->Close(Found);
    std::cout << Line << '\n';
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
  } catch (const ServiceError &Error) {
    std::cerr << "acpisim: aml: " << Error.what() << '\n';
    return 1;
  }
}
