#include "BootCommand.h"

#include "AcpiDump.h"
#include "Files.h"
#include "Madt.h"
#include "MpTable.h"
#include "Options.h"
#include "PlatformMemory.h"
#include "StatusName.h"
#include "TableFile.h"
#include "TableLine.h"
#include "TableWalker.h"

#include <Host/Devices/LegacyBios.h>
#include <Host/Machine.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiTable.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

namespace acpisim {
namespace {

// A failure of the boot itself, as opposed to bad input.
struct BootFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TableFile {
  std::string Path;
  std::vector<uint8_t> Bytes;
};

host::Board ChooseBoard(const BootOptions &Options) {
  return Options.BoardFile ? host::LoadBoard(*Options.BoardFile) : host::DefaultBoard();
}

void ApplyChanges(host::Machine &Machine, const std::vector<SettingChange> &Changes) {
  for (const SettingChange &Change : Changes) {
    if (Change.Value)
      Machine.ApplySetting(Change.Name, *Change.Value);
    else
      Machine.Unset(Change.Name);
  }
}

// As another driver would: locate the protocol through boot services and hand it the table.
void InstallTables(host::Machine &Machine, std::vector<TableFile> &Files) {
  for (TableFile &File : Files) {
    EFI_BOOT_SERVICES *BootServices = Machine.platform().BootServices();
    VOID *Interface = nullptr;
    EFI_STATUS Status = BootServices->LocateProtocol(&gEfiAcpiTableProtocolGuid, nullptr, &Interface);
    if (EFI_ERROR(Status) || Interface == nullptr)
      throw BootFailure("cannot install '" + File.Path + "': no EFI_ACPI_TABLE_PROTOCOL (" + StatusName(Status) + ")");
    auto *AcpiTable = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(Interface);
    UINTN Key = 0;
    Status = AcpiTable->InstallAcpiTable(AcpiTable, File.Bytes.data(), File.Bytes.size(), &Key);
    if (EFI_ERROR(Status))
      throw BootFailure("InstallAcpiTable of '" + File.Path + "' returned " + StatusName(Status));
    std::cout << "Installed " << File.Path << ": " << std::string(reinterpret_cast<const char *>(File.Bytes.data()), 4)
              << ", " << File.Bytes.size() << " bytes, " << StatusName(Status) << "\n";
  }
}

// The RSDP an OS takes from the configuration table: the ACPI 2.0 entry, else the 1.0 entry.
std::optional<uint64_t> FindRsdp(EFI_SYSTEM_TABLE *SystemTable) {
  for (const EFI_GUID *Guid : {&gEfiAcpi20TableGuid, &gEfiAcpiTableGuid}) {
    for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
      const EFI_CONFIGURATION_TABLE &Entry = SystemTable->ConfigurationTable[Index];
      if (std::memcmp(&Entry.VendorGuid, Guid, sizeof(EFI_GUID)) == 0)
        return reinterpret_cast<uintptr_t>(Entry.VendorTable);
    }
  }
  return std::nullopt;
}

// The first MiB as an OS scans it for the MP floating pointer: zero but the F-segment.
std::vector<uint8_t> CopyLowMemory(host::Machine &Machine) {
  std::vector<uint8_t> LowMemory(kLowMemorySize);
  if (Machine.Legacy() != nullptr)
    std::memcpy(LowMemory.data() + kFSegment, reinterpret_cast<const void *>(host::LegacySegmentBase), kFSegmentSize);
  return LowMemory;
}

void PrintLines(const std::vector<std::string> &Lines) {
  for (const std::string &Line : Lines) std::cout << Line << "\n";
}

void ShowTables(const AcpiView &View, bool HaveRsdp) {
  if (!HaveRsdp) std::cout << "ACPI: no RSDP in the EFI configuration table\n";
  if (View.Rsdp) std::cout << FormatTableLine(*View.Rsdp) << "\n";
  for (const FoundTable &Table : View.Tables) std::cout << FormatTableLine(Table) << "\n";
  for (const std::string &Problem : View.Problems) std::cout << "ACPI: warning: " << Problem << "\n";
  const FoundTable *Madt = FindTable(View, "APIC");
  if (Madt == nullptr) {
    std::cout << "MADT: none\n";
    return;
  }
  MadtSummary Summary = DecodeMadt(Madt->Bytes);
  PrintLines(FormatMadt(Summary));
  for (const std::string &Problem : Summary.Problems) std::cout << "MADT: warning: " << Problem << "\n";
}

int Boot(const BootOptions &Options) {
  // Refused before the boot, so the tables are not shown for a dump that cannot be written.
  if (Options.OutDir && std::filesystem::exists(*Options.OutDir) && !std::filesystem::is_directory(*Options.OutDir))
    throw UsageError("--out '" + *Options.OutDir + "' is not a directory");
  std::vector<TableFile> Files;
  for (const std::string &Path : Options.InstallFiles) Files.push_back({Path, LoadTableFile(Path)});
  host::Machine Machine(ChooseBoard(Options));
  ApplyChanges(Machine, Options.Changes);

  EFI_STATUS Status = Options.ImageFile ? Machine.Boot(*Options.ImageFile) : Machine.Boot();
  std::cout << "Driver entry: " << StatusName(Status) << "\n";
  if (EFI_ERROR(Status)) throw BootFailure("the driver's entry point failed with " + StatusName(Status));
  InstallTables(Machine, Files);
  if (Options.ReadyToBootCount > 0) Machine.ReadyToBoot(Options.ReadyToBootCount);
  std::cout << "ReadyToBoot signalled " << Options.ReadyToBootCount << " time(s)\n";

  PlatformMemory Memory(Machine.platform());
  std::optional<uint64_t> Rsdp = FindRsdp(Machine.platform().SystemTable());
  AcpiView View = Rsdp ? WalkAcpiTables(Memory, *Rsdp) : AcpiView{};
  ShowTables(View, Rsdp.has_value());
  std::vector<uint8_t> LowMemory = CopyLowMemory(Machine);
  PrintLines(FormatMpTable(FindMpTable(LowMemory, Memory)));

  if (Options.OutDir) {
    WriteFilesAtomically(*Options.OutDir, {{"acpidump.txt", FormatAcpiDump(DumpOrder(View))},
                                           {"lowmem.bin", std::string(LowMemory.begin(), LowMemory.end())}});
    std::cout << "Wrote " << *Options.OutDir << "/acpidump.txt and " << *Options.OutDir << "/lowmem.bin\n";
  }
  // The platform printed each problem it caught as it happened; they fail the boot.
  if (size_t Count = Machine.platform().Violations().size(); Count > 0)
    throw BootFailure("the platform caught " + std::to_string(Count) + " fault(s) in the boot (listed above)");
  return 0;
}

}  // namespace

int RunBootCommand(const std::vector<std::string> &Args) {
  for (const std::string &Arg : Args) {
    if (Arg == "--help" || Arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
  }
  try {
    return Boot(ParseBootOptions(Args));
  } catch (const UsageError &Error) {
    std::cerr << "acpisim: " << Error.what() << "\n";
  } catch (const host::BoardError &Error) {
    std::cerr << "acpisim: bad board file: " << Error.what() << "\n";
  } catch (const host::SettingError &Error) {
    std::cerr << "acpisim: " << Error.what() << "\n";
  } catch (const std::exception &Error) {
    std::cout.flush();
    std::cerr << "acpisim: " << Error.what() << "\n";
    return 1;
  }
  return 2;
}

}  // namespace acpisim
