// How acpisim answers bad input: each case with its exit status and the one line it prints on
// standard error. Exit status is 0 done, 1 failed, 2 bad input, and nothing else.
#include <AmlTestBytes.h>
#include <ExternalTools.h>
#include <SyntheticTables.h>

#include <algorithm>

namespace foundation {
namespace {

using amltest::Bytes;

// Feeds acpisim bad command lines, board files, tables and images, and checks its exit status, its
// standard error and output, and what it leaves on disk. A table of cases drives one parameterised
// test. For each case the test fills a fresh scratch directory with the whole set of inputs, runs
// the program there, and compares the result with the case. Case arguments name those inputs by
// relative path and go into the command line as written, so a case quotes its own backslashes and
// dots. Expected offsets, lengths and line numbers follow from the exact bytes and text written
// here, so an input and its case must change together.
CommandResult Acpisim(const std::string &Arguments, const fs::path &Dir) {
  return RunCommand(std::string("'") + ACPISIM + "' " + Arguments, Dir);
}

// Binary mode keeps 0x0A bytes as they are. The temporary stream closes at the end of the
// statement, so the file is complete before acpisim is started.
void WriteBytes(const fs::path &Path, const Bytes &Data) {
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(Data.data()), Data.size());
}

// Scopes S000, S001, ... each inside the one before, with Name (XVAL, One) innermost. Measured
// from the inside out and written from the outside in, so that deep nesting costs one pass.
Bytes NestedScopes(size_t Depth) {
  // Name (XVAL, One) in AML: the NameOp byte 0x08, four name characters, then OneOp 0x01, six
  // bytes in all.
  const Bytes Inner = {0x08, 'X', 'V', 'A', 'L', 0x01};
  std::vector<size_t> Content(Depth);  // what follows the PkgLength of each level
  size_t Size = Inner.size();
  // The decrement sits in the condition because Level is unsigned: the body sees Depth-1 down to
  // 0, and a Depth of 0 skips it.
  for (size_t Level = Depth; Level-- > 0;) {
    // The 4 is the scope's own name. For the innermost level that gives 4 + 6 = 10; with the 0x10
    // opcode and a one-byte PkgLength the whole scope takes 12 bytes, so the level around it holds
    // 16.
    Content[Level] = 4 + Size;
    // A PkgLength grows with the length it encodes, so its size has to be asked for at each level.
    // The levels outside can be measured only after this one.
    Size = 1 + amltest::PkgLength(Content[Level]).size() + Content[Level];
  }
  Bytes Out;
  for (size_t Level = 0; Level < Depth; Level++) {
    char Name[5];
    // An AML name segment is exactly four characters. The modulo keeps it so past level 999, where
    // the names start again at S000, and the fifth byte of the buffer takes the terminating NUL.
    std::snprintf(Name, sizeof Name, "S%03zu", Level % 1000);
    Bytes Head = amltest::Cat({{0x10}, amltest::PkgLength(Content[Level]), amltest::Text(Name)});
    Out.insert(Out.end(), Head.begin(), Head.end());
  }
  // No closing bytes follow the innermost term: AML scopes end where their PkgLength says, so all
  // levels end together here.
  Out.insert(Out.end(), Inner.begin(), Inner.end());
  return Out;
}

// A table whose header checksum holds, as a real compiler writes it.
Bytes SsdtWith(const Bytes &Body) { return osview::testing::MakeTable("SSDT", 2, Body); }

std::string SmallBoard(const std::string &Extra, unsigned IoApicId = 8) {
  return "{\n  \"processors\": { \"generate\": { \"sockets\": 1, \"cores\": 2, \"threads\": 1 } },\n"
         "  \"ioApics\": [ { \"address\": \"0xFEC00000\", \"id\": " + std::to_string(IoApicId) + " } ]" + Extra + "\n}\n";
}

// Every input the cases below name, in a scratch directory; "old" holds a dump from an earlier
// run that no case may damage.
void WriteInputs(const fs::path &Dir) {
  // A 36-byte header and a 6-byte body make 42 bytes. The first 20 of them, less than a header,
  // become short.aml.
  Bytes Table = osview::testing::MakeTable("SSDT", 2, {0x08, 'A', 'B', 'C', 'D', 0x00});
  WriteBytes(Dir / "short.aml", Bytes(Table.begin(), Table.begin() + 20));
  WriteBytes(Dir / "ok.aml", SsdtWith({0x08, 'N', 'A', 'M', '1', 0x01}));
  // The extra byte comes after MakeTable has set the Length field, so long.aml has 43 bytes while
  // its header still says 42.
  Table.push_back(0);
  WriteBytes(Dir / "long.aml", Table);
  // Scope (SBAD) holds a byte that is no opcode; Scope (SGOD) after it is sound.
  WriteBytes(Dir / "malformed.aml", SsdtWith(amltest::Cat({{0x08, 'N', 'A', 'M', '1', 0x01},
                                                           amltest::Scope(amltest::Text("SBAD"), {0x02}),
                                                           amltest::Scope(amltest::Text("SGOD"), amltest::NameZero("XVAL"))})));
  // The Name takes 0x24 to 0x29, right behind the header, and the stray 0x02 follows at 0x2A in
  // the root scope itself. The expected message therefore speaks of the term after 0x0024.
  WriteBytes(Dir / "unsearchable.aml", SsdtWith({0x08, 'N', 'A', 'M', '1', 0x01, 0x02}));
  // Scope heads take 6, 7 or 8 bytes as the PkgLength grows: 9 innermost levels of 6, 576 of 7 and
  // 99415 of 8 make 799406 bytes. Behind the 36-byte header the innermost Name thus starts at
  // 799442, the 0xC32D2 that the AmlTree100000Deep case expects.
  WriteBytes(Dir / "deep.aml", SsdtWith(NestedScopes(100000)));
  // The path searched for in this table lies only two scopes down; the depth of the whole table is
  // what gets the search refused.
  WriteBytes(Dir / "deep70.aml", SsdtWith(NestedScopes(70)));
  fs::create_directories(Dir / "dir");
  std::ofstream(Dir / "broken.json") << "{\n  \"name\": \"broken\",\n  \"processors\": [ 1, ]\n}\n";
  std::ofstream(Dir / "nested.json") << SmallBoard(",\n  \"name\": " + std::string(50000, '[') + std::string(50000, ']'));
  // 1E400 is valid JSON grammar but larger than a double can hold.
  std::ofstream(Dir / "hugenumber.json") << SmallBoard(",\n  \"cpuTimerPeriod\": 1E400");
  std::ofstream(Dir / "dsdtdir.json") << SmallBoard(",\n  \"dsdt\": \"dir\"");
  std::ofstream(Dir / "dsdtzero.json") << SmallBoard(",\n  \"dsdt\": \"/dev/zero\"");
  // Pin 0 is routed to I/O APIC ID 9, while the only one SmallBoard lists has ID 8.
  std::ofstream(Dir / "twoioapics.json")
      << SmallBoard(",\n  \"pci\": { \"routing\": [ { \"bus\": 0, \"device\": 2, \"pins\": [ [16, 9], null, null, null ] } ] }");
  // Four bits hold IDs 0 to 15, so 16 is the first that does not fit.
  std::ofstream(Dir / "ioapicid16.json") << SmallBoard("", 16);
  std::ofstream(Dir / "noboarddata.json") << SmallBoard(",\n  \"protocols\": { \"boardData\": \"absent\" }");
  // A directory with something in it stands where lowmem.bin has to go, so a run with "--out old"
  // boots and then fails while writing its files.
  fs::create_directories(Dir / "old" / "lowmem.bin" / "in-the-way");
  std::ofstream(Dir / "old" / "acpidump.txt") << "old dump\n";
}

// One run and what it must give. Message may be null only when Status is 0, since the test
// searches standard error for it otherwise. An empty Output demands that nothing at all was
// printed, not that anything will do.
struct BadInput {
  const char *Name;
  std::string Arguments;  // a boot gets " --out out" unless it names --out itself
  int Status;
  const char *Message;  // a piece of the one line on stderr; none when the status is 0
  const char *Output;   // a piece of standard output; "" when nothing may be printed
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const BadInput &Case, std::ostream *Out) { *Out << Case.Name; }

class AcpisimBadInput : public ::testing::TestWithParam<BadInput> {};

// Runs one case in its own directory. The checks are EXPECTs rather than ASSERTs, so a mismatch
// does not stop the later ones or the removal of the directory at the end.
TEST_P(AcpisimBadInput, ExitStatusAndOneLine) {
  const BadInput &Case = GetParam();
  fs::path Dir = ScratchDirectory("bad");
  WriteInputs(Dir);
  // rfind with position 0 is a prefix test, so "reboot" and the "aml" commands get no --out.
  bool AddOut = Case.Arguments.rfind("boot", 0) == 0 && Case.Arguments.find("--out") == std::string::npos;
  CommandResult Result = Acpisim(Case.Arguments + (AddOut ? " --out out" : ""), Dir);
  EXPECT_EQ(Result.Status, Case.Status) << Result.Err;
  if (Case.Status == 0) {
    EXPECT_EQ(Result.Err, "");
  } else {
    // Exactly one newline, together with the prefix check below, means one message and no usage
    // text or second complaint after it.
    EXPECT_EQ(std::count(Result.Err.begin(), Result.Err.end(), '\n'), 1) << Result.Err;
    EXPECT_EQ(Result.Err.rfind("acpisim: ", 0), 0u) << Result.Err;
    EXPECT_NE(Result.Err.find(Case.Message), std::string::npos) << Result.Err;
  }
  if (std::string(Case.Output).empty()) {
    EXPECT_EQ(Result.Out, "");
  } else {
    EXPECT_NE(Result.Out.find(Case.Output), std::string::npos) << Result.Out.substr(0, 2000);
  }
  // Nothing is half-written: a failed run leaves no dump, and the old one stays whole.
  if (Case.Status != 0) {
    EXPECT_FALSE(fs::exists(Dir / "out"));
  }
  EXPECT_EQ(ReadText(Dir / "old" / "acpidump.txt"), "old dump\n");
  // A temporary file left beside the old dump would show up as a third name. Directory iteration
  // has no set order, hence the sort.
  std::vector<std::string> Old;
  for (const auto &Entry : fs::directory_iterator(Dir / "old")) Old.push_back(Entry.path().filename().string());
  std::sort(Old.begin(), Old.end());
  EXPECT_EQ(Old, (std::vector<std::string>{"acpidump.txt", "lowmem.bin"}));
  fs::remove_all(Dir);
}

// The name generator uses each case's Name as the test name, so a new Name must be unique and made
// of letters, digits or underscores. Status 2 cases all expect empty standard output, as the input
// is refused before anything is printed. Cases with status 1 may have printed results first: the
// failed write comes after a successful driver entry, and the tree listing goes on to SGOD at
// 0x0031 after the bad term.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcpisimBadInput,
    ::testing::Values(
        BadInput{"UnknownOption", "boot --frobnicate 1", 2, "unknown option '--frobnicate'", ""},
        BadInput{"UnknownCommand", "reboot", 2, "unknown command 'reboot'", ""},
        BadInput{"MissingValue", "boot --ready-to-boot", 2, "--ready-to-boot needs a value", ""},
        BadInput{"BadCount", "boot --ready-to-boot many", 2, "--ready-to-boot wants a count", ""},
        BadInput{"SetWithoutValue", "boot --set Setup.SuspendMode", 2, "--set wants NAME=VALUE", ""},
        BadInput{"UnknownVariable", "boot --set NoSuchVariable=1", 2, "NoSuchVariable", ""},
        BadInput{"UnknownField", "boot --set Setup.NoSuchField=1", 2, "NoSuchField", ""},
        BadInput{"ValueNotANumber", "boot --set Setup.SuspendMode=fast", 2, "fast", ""},
        BadInput{"UnsetUnknown", "boot --unset NoSuchVariable", 2, "NoSuchVariable", ""},
        BadInput{"BoardMissing", "boot --board missing.json", 2, "missing.json:1: cannot read the board file: No such file", ""},
        BadInput{"BoardIsADirectory", "boot --board dir", 2, "dir:1: cannot read the board file: is a directory", ""},
        BadInput{"BoardNeverEnds", "boot --board /dev/zero", 2, "/dev/zero:1: cannot read the board file: is larger than 4 MiB", ""},
        BadInput{"BoardDoesNotParse", "boot --board broken.json", 2, "broken.json:3", ""},
        BadInput{"BoardNested50000Deep", "boot --board nested.json", 2, "nested.json:4: JSON nested deeper than 64 levels", ""},
        BadInput{"BoardNumberPastEveryType", "boot --board hugenumber.json", 2,
                 "hugenumber.json:4: JSON number out of range: 1E400", ""},
        BadInput{"BoardDsdtIsADirectory", "boot --board dsdtdir.json", 2, "dsdtdir.json:4: \"/dsdt\": cannot read ./dir: is a directory", ""},
        BadInput{"BoardDsdtNeverEnds", "boot --board dsdtzero.json", 2, "cannot read /dev/zero: is larger than 64 MiB", ""},
        BadInput{"BoardRoutesToNoIoApic", "boot --board twoioapics.json", 2, "no I/O APIC has ID 9", ""},
        BadInput{"BoardIoApicIdPastFourBits", "boot --board ioapicid16.json", 2,
                 "ioapicid16.json:3: \"/ioApics/0/id\": I/O APIC ID 16 does not fit the four ID bits", ""},
        BadInput{"TableTooShort", "boot --install short.aml", 2, "'short.aml' is not an ACPI table", ""},
        BadInput{"TableLengthMismatch", "boot --install long.aml", 2, "Length field says 42 bytes, the file has 43", ""},
        BadInput{"TableMissing", "boot --install none.aml", 2, "cannot read table file 'none.aml': No such file", ""},
        BadInput{"TableIsADirectory", "boot --install dir", 2, "cannot read table file 'dir': is a directory", ""},
        BadInput{"TableNeverEnds", "boot --install /dev/zero", 2, "cannot read table file '/dev/zero': is larger than 64 MiB", ""},
        BadInput{"ImageIsADirectory", "boot --image dir", 2, "cannot read image file 'dir': is a directory", ""},
        BadInput{"ImageNeverEnds", "boot --image /dev/zero", 2, "cannot read image file '/dev/zero': is not a regular file", ""},
        BadInput{"ImageAndFirmwareFile", "boot --image ok.aml --ffs ok.aml", 2, "give one of --image and --ffs, once", ""},
        BadInput{"FirmwareFileIsADirectory", "boot --ffs dir", 2, "cannot use firmware file 'dir': is a directory", ""},
        BadInput{"FirmwareFileIsATable", "boot --ffs long.aml", 2,
                 "cannot use firmware file 'long.aml': the file header gives", ""},
        BadInput{"OutCannotBeReplaced", "boot --out old", 1, "cannot write 'old/lowmem.bin': Is a directory",
                 "Driver entry: EFI_SUCCESS"},
        BadInput{"EntryFailsWithoutBoardData", "boot --board noboarddata.json", 1,
                 "the driver's entry point failed with EFI_ABORTED: the board installs no board-data protocol",
                 "Driver entry: EFI_ABORTED\n"},
        BadInput{"AmlTreeOfADirectory", "aml tree dir", 2, "cannot read table file 'dir': is a directory", ""},
        BadInput{"AmlFindInADirectory", "aml find dir '\\_SB'", 2, "cannot read table file 'dir': is a directory", ""},
        BadInput{"AmlTreeNeverEnds", "aml tree /dev/zero", 2, "is larger than 64 MiB", ""},
        BadInput{"AmlFindRefusesThePath", "aml find ok.aml 'A..B'", 2, "FindPath refused 'A..B'", ""},
        BadInput{"AmlTreeGoesOnPastABadTerm", "aml tree malformed.aml", 1,
                 "1 term(s) could not be read (marked \"error:\" above); the first: the first term inside 0x002A cannot be opened",
                 "  error: the first term inside 0x002A cannot be opened: GetChild failed with EFI_INVALID_PARAMETER\n"
                 "0x0031 10 NameString(SGOD)\n  0x0037 08 NameString(XVAL)"},
        BadInput{"AmlFindInMalformedAml", "aml find unsearchable.aml '\\NAM2'", 1,
                 "cannot search 'unsearchable.aml' for '\\NAM2': the term after 0x0024 cannot be opened", ""},
        BadInput{"AmlFindPastTheNestingBound", "aml find deep70.aml '\\S000.S001'", 1,
                 "its terms nest 72 levels deep, deeper than FindPath searches", ""},
        BadInput{"AmlTree100000Deep", "aml tree deep.aml", 0, nullptr, "[depth 100000] 0xC32D2 08 NameString(XVAL)"},
        BadInput{"AmlFindTheRoot", "aml find ok.aml '\\'", 0, nullptr, "\\: the root scope (the whole table)\n"}),
    [](const ::testing::TestParamInfo<BadInput> &Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace foundation
