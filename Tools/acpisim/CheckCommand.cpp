/*
 * Gets ACPI tables either from a dump file or by booting the simulated machine, inspects them as
 * an operating system would and prints the findings. Both routes end in the same reporting step,
 * which adds what loading the AML turns up and derives the exit status. Bad input and a failed
 * boot leave as exceptions, which ReportErrors turns into a message and a status.
 */
#include "CheckCommand.h"

#include "AmlLoad.h"
#include "BootCommand.h"
#include "StatusName.h"

#include <OsView/AcpiDump.h>
#include <OsView/Checks.h>
#include <OsView/InspectionJson.h>
#include <OsView/MachineView.h>

#include <Host/Board/InputFile.h>

#include <iostream>
#include <sstream>

namespace acpisim {
namespace {

// Larger dumps than this are taken for the wrong file rather than read.
constexpr size_t kMaxDumpSize = size_t{256} << 20;

std::vector<uint8_t> ReadInput(const std::string &Path, size_t Limit) {
  std::vector<uint8_t> Bytes;
  std::string Why;
  if (!host::ReadInputFile(Path, Limit, Bytes, Why)) throw UsageError("cannot read '" + Path + "': " + Why);
  return Bytes;
}

// All comes in by value because the AML findings are appended to it, behind those of the table
// checks. One finding of whatever kind makes the status 1; only an empty list gives 0.
int Report(const osview::Inspection &Result, osview::Findings All, bool Json) {
  osview::Findings Aml = LoadDefinitionBlocks(Result.Acpi);
  All.insert(All.end(), Aml.begin(), Aml.end());
  if (Json) {
    std::cout << osview::FormatInspectionJson(Result, All);
  } else {
    for (const osview::Finding &Item : All) std::cout << osview::FormatFinding(Item) << "\n";
    // The RSDP is held apart from Tables, so it is added when present: 9 tables and an RSDP print
    // as 10.
    std::cout << "check: " << Result.Acpi.Tables.size() + (Result.Acpi.Rsdp ? 1 : 0) << " ACPI tables, "
              << (Result.Mp ? "an MP table" : "no MP table") << "; " << osview::FormatSummary(All) << "\n";
  }
  return All.empty() ? 0 : 1;
}

int CheckDump(const CheckOptions &Options) {
  std::vector<uint8_t> Text = ReadInput(*Options.DumpFile, kMaxDumpSize);
  osview::AcpiDumpImage Dump =
      osview::ParseAcpiDump(std::string_view(reinterpret_cast<const char *>(Text.data()), Text.size()));
  // A file without a single table block is bad input and prints no findings, whereas the entries
  // of Dump.Problems are reported as findings.
  if (Dump.Blocks == 0) throw UsageError("'" + *Options.DumpFile + "' holds no acpidump table block");
  std::vector<uint8_t> LowMemory;
  osview::Findings All = Dump.Problems;
  if (Options.LowMemFile) {
    // A short image is only a finding, and the inspection goes on with the bytes there are.
    // Without --lowmem, LowMemory stays empty.
    LowMemory = ReadInput(*Options.LowMemFile, osview::kLowMemorySize);
    if (LowMemory.size() != osview::kLowMemorySize)
      osview::AddError(All, "LowMemorySize", "lowmem",
                       "'" + *Options.LowMemFile + "' is " + std::to_string(LowMemory.size()) +
                           " bytes, not the first MiB; it is read as far as it goes");
  }
  osview::Inspection Result = osview::Inspect(Dump.Memory, Dump.RsdpAddress, LowMemory, false);
  All.insert(All.end(), Result.All.begin(), Result.All.end());
  return Report(Result, std::move(All), Options.Json);
}

int CheckBoot(const CheckOptions &Options) {
  std::ostringstream Log;  // the boot's own lines are not findings
  std::unique_ptr<host::Machine> Machine = BootMachine(Options.Boot, Log);
  // An operating system reads the tables once ExitBootServices gave it the boot-services memory.
  if (EFI_STATUS Exit = Machine->platform().ExitBootServices(); EFI_ERROR(Exit))
    throw BootFailure("ExitBootServices failed with " + StatusName(Exit));
  osview::Inspection Result = osview::InspectMachine(*Machine);
  osview::Findings All = Result.All;
  if (size_t Count = Machine->platform().Violations().size(); Count > 0)
    osview::AddError(All, "PlatformViolation", "boot",
                     "the platform caught " + std::to_string(Count) + " fault(s) in the boot (listed above)");
  return Report(Result, std::move(All), Options.Json);
}

int Check(const std::vector<std::string> &Args) {
  CheckOptions Options = ParseCheckOptions(Args);
  return Options.DumpFile ? CheckDump(Options) : CheckBoot(Options);
}

}  // namespace

int RunCheckCommand(const std::vector<std::string> &Args) { return ReportErrors(Check, Args); }

}  // namespace acpisim
