/*
 * Boots a simulated machine as the options ask and prints the ACPI and MP tables found in it
 * afterwards. BootMachine loads the input files, builds the machine, starts the driver and
 * installs the extra tables; Boot then reads the tables back through the platform, shows them and,
 * if asked, writes a dump. Failures travel as exceptions to ReportErrors, which turns them into a
 * message and an exit status: 2 for bad input, 1 for the rest.
 */
#include "BootCommand.h"

#include "Files.h"
#include "StatusName.h"
#include "TableFile.h"
#include "TableLine.h"

#include <Host/Board/InputFile.h>
#include <OsView/AcpiDump.h>
#include <OsView/MadtReader.h>
#include <OsView/MachineView.h>
#include <OsView/MpTableReader.h>
#include <OsView/PlatformMemory.h>

#include <Host/Board/InputFile.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiTable.h>

#include <filesystem>
#include <iostream>

namespace acpisim {
namespace {

// The path stays beside the bytes so that log lines and errors can name the file.
struct TableFile {
  std::string Path;
  std::vector<uint8_t> Bytes;
};

// What of the board the driver cannot start without: the board-data protocol holds the DSDT,
// and it must be there when the driver starts.
std::string EntryFailureCause(const host::Board &Board) {
  // An empty string lets the caller append the result whether or not this cause applies.
  if (Board.Protocols.BoardData == host::Presence::Present) return "";
  return ": the board installs no board-data protocol before the driver starts, so there is no DSDT to publish";
}

host::Board ChooseBoard(const BootOptions &Options) {
  return Options.BoardFile ? host::LoadBoard(*Options.BoardFile) : host::DefaultBoard();
}

// Changes take effect in the order given; one without a value unsets its setting.
void ApplyChanges(host::Machine &Machine, const std::vector<SettingChange> &Changes) {
  for (const SettingChange &Change : Changes) {
    if (Change.Value)
      Machine.ApplySetting(Change.Name, *Change.Value);
    else
      Machine.Unset(Change.Name);
  }
}

// As another driver would: locate the protocol through boot services and hand it the table.
void InstallTables(host::Machine &Machine, std::vector<TableFile> &Files, const char *When, std::ostream &Log) {
  // The protocol is looked up only inside the loop, so a boot with no tables to install does not
  // fail for want of it.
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
    // The signature is read straight from the first four bytes, so a table must hold at least
    // four.
    Log << "Installed " << When << File.Path << ": " << std::string(reinterpret_cast<const char *>(File.Bytes.data()), 4)
        << ", " << File.Bytes.size() << " bytes, " << StatusName(Status) << "\n";
  }
}

void PrintLines(const std::vector<std::string> &Lines) {
  for (const std::string &Line : Lines) std::cout << Line << "\n";
}

// HaveRsdp says whether the configuration table gave an address. View.Rsdp is tested separately
// because an address alone does not mean that the view holds an RSDP.
void ShowTables(const osview::AcpiTables &View, bool HaveRsdp) {
  if (!HaveRsdp) std::cout << "ACPI: no RSDP in the EFI configuration table\n";
  if (View.Rsdp) std::cout << FormatTableLine(*View.Rsdp) << "\n";
  for (const osview::Table &Table : View.Tables) std::cout << FormatTableLine(Table) << "\n";
  for (const osview::Finding &Problem : View.Problems) std::cout << "ACPI: warning: " << Problem.Message << "\n";
  const osview::Table *Madt = View.Find("APIC");
  if (Madt == nullptr) {
    std::cout << "MADT: none\n";
    return;
  }
  osview::Madt Decoded = osview::DecodeMadt(Madt->Bytes);
  PrintLines(osview::FormatMadt(Decoded));
  for (const osview::Finding &Problem : Decoded.Problems) std::cout << "MADT: warning: " << Problem.Message << "\n";
}

void ShowMpTable(const std::optional<osview::MpTable> &Mp) {
  PrintLines(osview::FormatMpTable(Mp));
  // The missing table is left to FormatMpTable, which receives the empty optional; only the
  // problems need a table to read from.
  if (Mp)
    for (const osview::Finding &Problem : Mp->Problems) std::cout << "MP: warning: " << Problem.Message << "\n";
}

int Boot(const std::vector<std::string> &Args) {
  BootOptions Options = ParseBootOptions(Args);
  // Refused before the boot, so the tables are not shown for a dump that cannot be written.
  if (Options.OutDir && std::filesystem::exists(*Options.OutDir) && !std::filesystem::is_directory(*Options.OutDir))
    throw UsageError("--out '" + *Options.OutDir + "' is not a directory");
  std::unique_ptr<host::Machine> Machine = BootMachine(Options, std::cout);

  osview::PlatformMemory Memory(Machine->platform());
  std::optional<uint64_t> Rsdp = osview::FindRsdp(Machine->platform().SystemTable());
  // Without an RSDP an empty view takes the same path, so the MADT and MP parts are still shown.
  osview::AcpiTables View = Rsdp ? osview::ReadAcpiTables(Memory, *Rsdp) : osview::AcpiTables{};
  ShowTables(View, Rsdp.has_value());
  // One copy serves both the MP table search and lowmem.bin, so the file holds the very bytes that
  // were searched.
  std::vector<uint8_t> LowMemory = osview::CopyLowMemory(*Machine);
  ShowMpTable(osview::ReadMpTable(LowMemory, &Memory));

  // The dump is written before the violations are counted, so a boot that fails on them still
  // leaves its files behind.
  if (Options.OutDir) {
    WriteFilesAtomically(*Options.OutDir, {{"acpidump.txt", osview::FormatAcpiDump(osview::DumpOrder(View))},
                                           {"lowmem.bin", std::string(LowMemory.begin(), LowMemory.end())}});
    std::cout << "Wrote " << *Options.OutDir << "/acpidump.txt and " << *Options.OutDir << "/lowmem.bin\n";
  }
  // The platform printed each problem it caught as it happened; they fail the boot.
  if (size_t Count = Machine->platform().Violations().size(); Count > 0)
    throw BootFailure("the platform caught " + std::to_string(Count) + " fault(s) in the boot (listed above)");
  return 0;
}

// The host module, the shipped image, or the shipped firmware file through the dispatcher.
EFI_STATUS StartDriver(host::Machine &Machine, const BootOptions &Options) {
  // An image file takes precedence over a driver file; with neither, the host module starts.
  if (Options.ImageFile) return Machine.Boot(*Options.ImageFile);
  if (!Options.DriverFile) return Machine.Boot();
  std::vector<uint8_t> Bytes;
  std::string Why;
  // The file is handed to the platform only if it could be read. Either step leaves its reason in
  // Why, and both count as bad input, not as a failed boot.
  if (!host::ReadInputFile(*Options.DriverFile, host::kMaxFirmwareFileSize, Bytes, Why) ||
      !Machine.platform().AddFirmwareFile(Bytes, Why))
    throw UsageError("cannot use firmware file '" + *Options.DriverFile + "': " + Why);
  return Machine.BootFromVolume();
}

}  // namespace

// Input files are read before the machine exists, so an unusable one is refused before anything
// runs. After that the order matters: settings are applied before the driver starts, the first
// group of tables goes in before ReadyToBoot, and the late group after it.
std::unique_ptr<host::Machine> BootMachine(const BootOptions &Options, std::ostream &Log) {
  std::vector<TableFile> Files;
  for (const std::string &Path : Options.InstallFiles) Files.push_back({Path, LoadTableFile(Path)});
  std::vector<TableFile> LateFiles;
  for (const std::string &Path : Options.InstallLateFiles) LateFiles.push_back({Path, LoadTableFile(Path)});
  std::string Why;
  if (Options.ImageFile && !host::CheckInputFile(*Options.ImageFile, host::kMaxImageFileSize, Why))
    throw UsageError("cannot read image file '" + *Options.ImageFile + "': " + Why);
  auto Machine = std::make_unique<host::Machine>(ChooseBoard(Options));
  ApplyChanges(*Machine, Options.Changes);

  EFI_STATUS Status = StartDriver(*Machine, Options);
  // A dispatched driver may wait for protocols the board installs later.
  bool Waiting = Status == EFI_NOT_READY && Options.DriverFile;
  if (Waiting)
    Log << "Driver entry: not yet: its dependency expression waits for protocols still to come\n";
  else
    Log << "Driver entry: " << StatusName(Status) << "\n";
  // EFI_NOT_READY is itself an error code, so the waiting case has to be let through explicitly.
  // From an image or the host module the same status fails the boot.
  if (EFI_ERROR(Status) && !Waiting)
    throw BootFailure("the driver's entry point failed with " + StatusName(Status) + EntryFailureCause(Machine->board()));
  InstallTables(*Machine, Files, "", Log);
  if (Options.ReadyToBootCount > 0) Machine->ReadyToBoot(Options.ReadyToBootCount);
  // Whether a waiting driver ever started is judged only here, after the ReadyToBoot signals have
  // had their chance to release it.
  if (Waiting) {
    if (!Machine->platform().DriverLoaded()) throw BootFailure("the driver file was never dispatched");
    Log << "Driver dispatched once the protocols it waits for were installed\n";
  }
  Log << "ReadyToBoot signalled " << Options.ReadyToBootCount << " time(s)\n";
  InstallTables(*Machine, LateFiles, "after ReadyToBoot ", Log);
  return Machine;
}

// Help is looked for among all arguments before the command runs, so it wins even beside options
// that would be refused.
int ReportErrors(int (*Command)(const std::vector<std::string> &), const std::vector<std::string> &Args) {
  for (const std::string &Arg : Args) {
    if (Arg == "--help" || Arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
  }
  try {
    return Command(Args);
  } catch (const UsageError &Error) {
    std::cerr << "acpisim: " << Error.what() << "\n";
  } catch (const host::BoardError &Error) {
    std::cerr << "acpisim: bad board file: " << Error.what() << "\n";
  } catch (const host::SettingError &Error) {
    std::cerr << "acpisim: " << Error.what() << "\n";
  } catch (const std::exception &Error) {
    // Flushing first puts the tables already printed ahead of the error when both streams go to
    // the same place.
    std::cout.flush();
    std::cerr << "acpisim: " << Error.what() << "\n";
    return 1;
  }
  // Only the three handlers for bad input fall through to here; the general one has already
  // returned 1.
  return 2;
}

int RunBootCommand(const std::vector<std::string> &Args) { return ReportErrors(Boot, Args); }

}  // namespace acpisim
