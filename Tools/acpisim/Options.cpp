/*
 * Turns the words of the boot and check command lines into option structs and holds the usage
 * text. Parsing for check takes out the words that belong to check and hands the rest, in order,
 * to the boot parser, so both commands share one set of boot options. A mistake ends in a
 * UsageError with a one-line message. The files named are not opened here, so a missing one is not
 * noticed at this stage.
 */
#include "Options.h"

#include <charconv>

namespace acpisim {

// The text repeats facts kept elsewhere, such as the default of one ReadyToBoot signal in
// BootOptions and the option names in ParseBootOptions, so a change there has to be made here too.
const char kUsage[] =
    "usage: acpisim boot [--board FILE] [--set NAME=VALUE]... [--unset NAME]... [--install FILE]...\n"
    "                    [--ready-to-boot N] [--install-late FILE]... [--out DIR]\n"
    "                    [--image FILE | --ffs FILE]\n"
    "       acpisim check [--json] [boot options except --out]\n"
    "       acpisim check [--json] --dump FILE [--lowmem FILE]\n"
    "       acpisim aml tree FILE\n"
    "       acpisim aml find FILE PATH [PATH...]\n"
    "       acpisim --help\n"
    "\n"
    "boot  Boots the ACPI driver on the built-in default board (or FILE), installs each FILE\n"
    "      table through EFI_ACPI_TABLE_PROTOCOL, signals ReadyToBoot N times (default 1) and\n"
    "      shows what an operating system finds through the configuration table: one line per\n"
    "      ACPI table, the MADT's processors and I/O APICs, and the MP table.\n"
    "      --set NAME=VALUE  a setup variable or field, e.g. Setup.SuspendMode=1,\n"
    "                        SIO_DEV_STATUS_VAR=0x4C0F, IntelSetup.X2ApicMode=1\n"
    "      --unset NAME      remove a variable before the boot\n"
    "      --install-late FILE  install FILE after the ReadyToBoot signals, as a driver that\n"
    "                        loads late does: each install republishes the tables\n"
    "      --out DIR         write DIR/acpidump.txt (acpixtract reads it) and DIR/lowmem.bin\n"
    "                        (the first MiB of memory, biosdecode -d reads it)\n"
    "      --image FILE      boot the firmware build's AcpiDriver.efi instead of the host\n"
    "                        module; its hardware accesses are trapped and served\n"
    "      --ffs FILE        put the DXE driver file AcpiDriver.ffs in the firmware volume\n"
    "                        and let the dispatcher start it once its dependency\n"
    "                        expression holds\n"
    "check Boots as boot does, then calls ExitBootServices (or reads FILE, an acpidump text such\n"
    "      as --out writes or Linux's acpidump prints, and a first-MiB image) and checks what an\n"
    "      operating system finds, nothing pointing into released boot-services memory included:\n"
    "      one line per finding (\"error MADTLAPICUidMismatch APIC: ...\"), then a summary;\n"
    "      --json prints one JSON object: the findings, the tables read, the MADT's processors,\n"
    "      I/O APICs, overrides and NMIs, and the MP table's. Exit 0 clean, 1 findings, 2 bad input.\n"
    "aml   Installs the table FILE in a booted default machine and walks its AML (tree) or\n"
    "      looks up each PATH in it (find) through EFI_ACPI_SDT_PROTOCOL. tree goes on past a\n"
    "      term it cannot open, marks it \"error:\" and exits 1 at the end; find exits 1 when a\n"
    "      PATH is not found.\n"
    "\n"
    "Exit status: 0 done, 1 the boot failed (or a term or path as above; check: findings), 2 bad input.\n";

namespace {

// For an unsigned, from_chars takes no sign or leading blank, and the End test refuses trailing
// characters, so "-1", " 5" and "5x" all fail. A number too big for unsigned sets Error, while
// 1001 fits and is stopped by kMaxReadyToBoot. 0 is accepted.
unsigned ParseCount(const std::string &Text) {
  unsigned Value = 0;
  auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || Value > kMaxReadyToBoot)
    throw UsageError("--ready-to-boot wants a count from 0 to " + std::to_string(kMaxReadyToBoot) + ", not '" + Text + "'");
  return Value;
}

// Splits at the first '=', so the value may hold more of them: "A=b=c" gives "A" and "b=c". "A="
// stores an empty value, which is not the same as the absent value that --unset stores.
SettingChange ParseSet(const std::string &Text) {
  size_t Equals = Text.find('=');
  if (Equals == std::string::npos || Equals == 0)
    throw UsageError("--set wants NAME=VALUE, not '" + Text + "'");
  return {Text.substr(0, Equals), Text.substr(Equals + 1)};
}

}  // namespace

BootOptions ParseBootOptions(const std::vector<std::string> &Args) {
  BootOptions Options;
  for (size_t Index = 0; Index < Args.size(); Index++) {
    const std::string &Option = Args[Index];
    // Every option takes one value, either as the next word or after "=".
    std::string Name = Option;
    std::optional<std::string> Value;
    // Only the first '=' of a word starting with "--" splits it: "--set=Setup.SuspendMode=1" gives
    // the name --set and the value "Setup.SuspendMode=1", which ParseSet splits again.
    if (size_t Equals = Option.find('='); Option.rfind("--", 0) == 0 && Equals != std::string::npos) {
      Name = Option.substr(0, Equals);
      Value = Option.substr(Equals + 1);
    }
    bool Known = Name == "--board" || Name == "--set" || Name == "--unset" || Name == "--install" || Name == "--install-late" ||
                 Name == "--ready-to-boot" || Name == "--out" || Name == "--image" || Name == "--ffs";
    if (!Known) throw UsageError("unknown option '" + Option + "' (acpisim --help lists them)");
    if (!Value) {
      // An option word where the value should be means the value was left out.
      if (Index + 1 >= Args.size() || Args[Index + 1].rfind("--", 0) == 0) throw UsageError(Name + " needs a value");
      // Moves Index onto the value, so the loop does not take it for the next option.
      Value = Args[++Index];
    }
    if (Name == "--board") {
      if (Options.BoardFile) throw UsageError("--board given twice");
      Options.BoardFile = *Value;
    } else if (Name == "--set") {
      Options.Changes.push_back(ParseSet(*Value));
    } else if (Name == "--unset") {
      if (Value->empty()) throw UsageError("--unset needs a variable name");
      // Goes into the same list as --set, which keeps the order between the two kinds of change.
      Options.Changes.push_back({*Value, std::nullopt});
    } else if (Name == "--install") {
      Options.InstallFiles.push_back(*Value);
    } else if (Name == "--install-late") {
      Options.InstallLateFiles.push_back(*Value);
    } else if (Name == "--ready-to-boot") {
      Options.ReadyToBootCount = ParseCount(*Value);
    } else if (Name == "--image" || Name == "--ffs") {
      // The test looks at both fields, so a second --image is refused just as --image together
      // with --ffs is.
      if (Options.ImageFile || Options.DriverFile) throw UsageError("give one of --image and --ffs, once");
      if (Value->empty()) throw UsageError(Name + " needs a file");
      (Name == "--image" ? Options.ImageFile : Options.DriverFile) = *Value;
    } else {
      // --out is the one known name left here. A new option added to Known needs its own branch
      // above, or its value would end up as the output directory.
      if (Value->empty()) throw UsageError("--out needs a directory");
      Options.OutDir = *Value;
    }
  }
  return Options;
}

}  // namespace acpisim

namespace acpisim {

// --json counts wherever it stands. Words not claimed here keep their order, so a boot option and
// the value in the word after it are still neighbours when ParseBootOptions reads them.
CheckOptions ParseCheckOptions(const std::vector<std::string> &Args) {
  CheckOptions Options;
  std::vector<std::string> BootArgs;
  for (size_t Index = 0; Index < Args.size(); Index++) {
    const std::string &Arg = Args[Index];
    if (Arg == "--json") {
      Options.Json = true;
      continue;
    }
    // The prefix alone would also match a word such as "--dumpall", so the full name is compared
    // below; such a word then goes to ParseBootOptions, which refuses it as unknown.
    std::optional<std::string> *Target = Arg.rfind("--dump", 0) == 0 ? &Options.DumpFile
                                         : Arg.rfind("--lowmem", 0) == 0 ? &Options.LowMemFile
                                                                         : nullptr;
    std::string Name = Arg.substr(0, Arg.find('='));
    if (Target == nullptr || (Name != "--dump" && Name != "--lowmem")) {
      BootArgs.push_back(Arg);
      continue;
    }
    if (*Target) throw UsageError(Name + " given twice");
    // A Name shorter than Arg means there was an '='. For "--dump=a.txt" Name has 6 characters and
    // the value starts at position 7.
    if (Name.size() < Arg.size())
      *Target = Arg.substr(Name.size() + 1);
    else if (Index + 1 < Args.size() && Args[Index + 1].rfind("--", 0) != 0)
      *Target = Args[++Index];
    else
      throw UsageError(Name + " needs a file");
    if ((*Target)->empty()) throw UsageError(Name + " needs a file");
  }
  if (Options.LowMemFile && !Options.DumpFile) throw UsageError("--lowmem goes with --dump");
  if (Options.DumpFile && !BootArgs.empty())
    throw UsageError("--dump checks a file; '" + BootArgs.front() + "' is for a boot");
  // With --dump the list is empty by now, and Boot keeps its defaults.
  Options.Boot = ParseBootOptions(BootArgs);
  // The boot parser accepts --out as one of its own options, so it can only be refused after that
  // parser has run.
  if (Options.Boot.OutDir) throw UsageError("check writes nothing: use boot --out to write a dump");
  return Options;
}

}  // namespace acpisim
