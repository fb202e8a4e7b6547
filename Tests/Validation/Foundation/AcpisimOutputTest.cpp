// acpisim on the default board, checked by the outside tools.
#include <RoundTrip.h>
#include <SyntheticTables.h>

#include <OsView/AcpiDump.h>

#include <regex>
#include <sstream>

namespace foundation {
namespace {

// Boots acpisim on its default board and checks that its report, its table dump and its low-memory
// image agree with each other and with what acpixtract and biosdecode read from them. The fixture
// boots once for the whole suite and keeps the result and the output directory in static members,
// which its tests only read or add to. Each of those tests first asserts that the shared boot
// succeeded. The remaining tests start acpisim themselves in scratch directories, for installed
// tables, a refused output path and the usage text.
CommandResult Acpisim(const std::string &Arguments, const fs::path &Dir) {
  return RunCommand(std::string("'") + ACPISIM + "' " + Arguments, Dir);
}

// The tables an acpidump text holds, read back from what acpixtract wrote and the addresses in
// the block headers; so writing them again must reproduce the text exactly.
std::vector<osview::Table> TablesFromExtraction(const std::string &Dump, const fs::path &Extracted) {
  // Works in two passes: the first collects the block headers in dump order, the second works out
  // the file name for each and reads it. The order is kept because the caller compares the
  // rewritten text exactly.
  std::vector<osview::Table> Tables;
  // Anchored to the whole line, so a line of table data cannot pass for a header: four non-blank
  // characters, then an address of exactly 16 upper-case hex digits.
  std::regex Header(R"(^(\S{4}) @ 0x([0-9A-F]{16})$)");
  std::istringstream Lines(Dump);
  std::map<std::string, size_t> Count, Seen;
  std::vector<std::pair<std::string, uint64_t>> Blocks;
  for (std::string Line; std::getline(Lines, Line);) {
    std::smatch Match;
    if (std::regex_match(Line, Match, Header)) {
      Blocks.emplace_back(Match[1], std::stoull(Match[2], nullptr, 16));
      // The counts must be complete before any name is formed, because the first table of a
      // signature gets a number only if another one follows later.
      Count[Match[1]]++;
    }
  }
  for (const auto &[Signature, Address] : Blocks) {
    std::string Name = Signature;
    // tolower is undefined for negative values, which a plain char may hold; hence the cast to
    // unsigned char.
    for (char &C : Name) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    // A signature seen once gives "dsdt.dat"; one seen twice gives "ssdt1.dat" and "ssdt2.dat",
    // numbered from 1 in dump order.
    if (Count[Signature] > 1) Name += std::to_string(++Seen[Signature]);
    Tables.push_back({Signature, Address, ReadBytes(Extracted / (Name + ".dat"))});
  }
  return Tables;
}

// GoogleTest calls SetUpTestSuite once before the first test and TearDownTestSuite once after the
// last, so the tests share a single boot. State they share has to be static, as each test gets a
// fixture object of its own.
class AcpisimDefaultBoard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process ID keeps test processes that run at the same time out of each other's directory.
    Dir = new fs::path(fs::temp_directory_path() / ("acpisim-default-" + std::to_string(::getpid())));
    // Process IDs are reused, so a directory left by an earlier run could already have this name.
    fs::remove_all(*Dir);
    fs::create_directories(*Dir);
    // The result is stored unchecked; the tests assert Boot->Status themselves and show the
    // program's output when it is not 0.
    Boot = new CommandResult(Acpisim("boot --out out", *Dir));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*Dir);
    delete Dir;
    delete Boot;
  }
  static fs::path *Dir;
  static CommandResult *Boot;
};
fs::path *AcpisimDefaultBoard::Dir;
CommandResult *AcpisimDefaultBoard::Boot;

TEST_F(AcpisimDefaultBoard, BootsAndListsEveryTableItDumps) {
  ASSERT_EQ(Boot->Status, 0) << Boot->Out << Boot->Err;
  EXPECT_NE(Boot->Out.find("Driver entry: EFI_SUCCESS"), std::string::npos);
  EXPECT_EQ(Boot->Out.find("warning"), std::string::npos) << Boot->Out;
  // Each dumped table has its one-line entry with the same address.
  std::string Dump = ReadText(*Dir / "out" / "acpidump.txt");
  // Searches the whole text rather than line by line, so the line start is spelled (^|\n). That
  // makes the signature group 2 and the address group 3.
  std::regex Header(R"((^|\n)(\S{4}) @ 0x([0-9A-F]{16})\n)");
  size_t Blocks = 0;
  for (auto It = std::sregex_iterator(Dump.begin(), Dump.end(), Header); It != std::sregex_iterator(); ++It, ++Blocks) {
    // The address is compared as text, so the report must print it with the same 16 upper-case
    // digits as the dump.
    std::string Line = "ACPI: " + (*It)[2].str() + " 0x" + (*It)[3].str() + " ";
    EXPECT_NE(Boot->Out.find(Line), std::string::npos) << Line;
  }
  for (const char *Signature : {"RSDP", "XSDT", "RSDT", "FACP", "DSDT", "FACS", "APIC"})
    EXPECT_NE(Dump.find(std::string(Signature) + " @ 0x"), std::string::npos) << Signature;
  // Seven signatures are required above. The count also keeps the loop honest: if the pattern
  // matched no header, its checks would never run and would pass.
  EXPECT_GE(Blocks, 7u);
}

TEST_F(AcpisimDefaultBoard, AcpidumpTextRoundTripsThroughAcpixtract) {
  ASSERT_EQ(Boot->Status, 0) << Boot->Err;
  // A missing tool fails the test rather than skipping it.
  ASSERT_STRNE(ACPIXTRACT, "") << "acpixtract is not installed (Debian package acpica-tools)";
  fs::path Extracted = *Dir / "extracted";
  fs::create_directories(Extracted);
  // acpixtract writes its .dat files into the current directory, so it runs inside Extracted and
  // gets the dump by its full path.
  CommandResult Result = RunCommand(std::string(ACPIXTRACT) + " -a '" + (*Dir / "out" / "acpidump.txt").string() + "'", Extracted);
  ASSERT_EQ(Result.Status, 0) << Result.Err;
  std::string Dump = ReadText(*Dir / "out" / "acpidump.txt");
  std::vector<osview::Table> Tables = TablesFromExtraction(Dump, Extracted);
  // As many files as headers: no block was left out and no two tables went into one file.
  EXPECT_EQ(ExtractedTables(Extracted).size(), Tables.size());
  // Each binary is whole (its own Length) and unaltered (its checksum holds; the FACS has none),
  // and writing the binaries again gives the same text.
  auto Sum = [](const std::vector<uint8_t> &Bytes, size_t Length) {
    // ACPI checksums make the bytes add up to 0 modulo 256, which the uint8_t total does by
    // wrapping. The loop also stops at the end of the data, so a table shorter than Length is not
    // read past its end.
    uint8_t Total = 0;
    for (size_t Index = 0; Index < Length && Index < Bytes.size(); Index++) Total = static_cast<uint8_t>(Total + Bytes[Index]);
    return Total;
  };
  for (const auto &Table : Tables) {
    // The RSDP keeps its Length at a different offset from the common table header, so
    // StatedLength has to be told which layout it reads.
    std::string Name = Table.Signature == "RSDP" ? "rsdp" : "table";
    EXPECT_EQ(Table.Bytes.size(), StatedLength(Name, Table.Bytes)) << Table.Signature;
    if (Table.Signature == "RSDP") {
      // The RSDP has two checksums: one over its first 20 bytes, checked here, and the extended
      // one over the whole structure, covered by the sum below.
      EXPECT_EQ(Sum(Table.Bytes, 20), 0) << "RSDP checksum";
    }
    if (Table.Signature != "FACS") {
      EXPECT_EQ(Sum(Table.Bytes, Table.Bytes.size()), 0) << Table.Signature << " checksum";
    }
  }
  EXPECT_EQ(osview::FormatAcpiDump(Tables), Dump);
}

TEST_F(AcpisimDefaultBoard, BiosdecodeFindsTheMpTableInLowMemory) {
  ASSERT_EQ(Boot->Status, 0) << Boot->Err;
  ASSERT_STRNE(BIOSDECODE, "") << "biosdecode is not installed (Debian package dmidecode)";
  // The image is the whole first MiB, so an offset in the file equals a physical address.
  EXPECT_EQ(fs::file_size(*Dir / "out" / "lowmem.bin"), 0x100000u);
  // With -d biosdecode reads the given file in place of the machine's own memory.
  CommandResult Result = RunCommand(std::string(BIOSDECODE) + " -d out/lowmem.bin", *Dir);
  ASSERT_EQ(Result.Status, 0) << Result.Err;
  std::smatch Match;
  ASSERT_TRUE(std::regex_search(Result.Out, Match, std::regex(R"(Configuration Table Address: 0x([0-9A-F]{8}))")))
      << Result.Out;
  // The digits biosdecode printed are looked for as they stand in acpisim's report, so both must
  // name the same address.
  EXPECT_NE(Boot->Out.find("configuration table at 0x" + Match[1].str()), std::string::npos) << Boot->Out;
}

// Installed before ReadyToBoot or after it (then every install republishes), a table is listed
// and dumped the same.
TEST(AcpisimInstall, AnInstalledTableIsListedAndDumped) {
  for (const char *Option : {"--install", "--install-late"}) {
    SCOPED_TRACE(Option);
    fs::path Dir = ScratchDirectory("install");
    // A 7-byte body behind the 36-byte header gives 43 bytes, the 00002B the listing must show.
    // Both files hold the same bytes, so the test also shows that identical tables are each
    // listed.
    std::vector<uint8_t> Ssdt = osview::testing::MakeTable("SSDT", 2, {0x08, 'E', 'X', 'T', '1', 0x0A, 0x2A});
    std::ofstream(Dir / "ext.aml", std::ios::binary).write(reinterpret_cast<const char *>(Ssdt.data()), Ssdt.size());
    std::ofstream(Dir / "ext2.aml", std::ios::binary).write(reinterpret_cast<const char *>(Ssdt.data()), Ssdt.size());
    CommandResult Result = Acpisim(std::string("boot ") + Option + " ext.aml " + Option + " ext2.aml --out out", Dir);
    ASSERT_EQ(Result.Status, 0) << Result.Out << Result.Err;
    std::regex Listed(R"(ACPI: SSDT 0x[0-9A-F]{16} 00002B \(v02 )");
    EXPECT_EQ(std::distance(std::sregex_iterator(Result.Out.begin(), Result.Out.end(), Listed), std::sregex_iterator()), 2)
        << Result.Out;
    std::string Late = std::string(Option) == "--install-late" ? "after ReadyToBoot " : "";
    size_t Signalled = Result.Out.find("ReadyToBoot signalled"), Installed = Result.Out.find("Installed " + Late + "ext2.aml");
    // npos is larger than any real position, so without this assertion a missing line would count
    // as "after ReadyToBoot" below.
    ASSERT_NE(Installed, std::string::npos) << Result.Out;
    EXPECT_EQ(Installed > Signalled, !Late.empty()) << Result.Out;
    EXPECT_NE(ReadText(Dir / "out" / "acpidump.txt").find("SSDT @ 0x"), std::string::npos);
    fs::remove_all(Dir);
  }
}

TEST(AcpisimBoot, AnOutputPathThatIsAFileIsRefusedBeforeTheBoot) {
  fs::path Dir = ScratchDirectory("outfile");
  std::ofstream(Dir / "taken") << "not a directory\n";
  CommandResult Result = Acpisim("boot --out taken", Dir);
  EXPECT_EQ(Result.Status, 2);
  // Empty output shows that the refusal came before the boot, which would have printed its report.
  EXPECT_EQ(Result.Out, "");
  EXPECT_EQ(Result.Err, "acpisim: --out 'taken' is not a directory\n");
  EXPECT_EQ(ReadText(Dir / "taken"), "not a directory\n");
  fs::remove_all(Dir);
}

TEST(AcpisimUsage, HelpAndNoArguments) {
  fs::path Dir = ScratchDirectory("usage");
  CommandResult Help = Acpisim("--help", Dir);
  EXPECT_EQ(Help.Status, 0);
  EXPECT_NE(Help.Out.find("usage: acpisim boot"), std::string::npos);
  // The text sought contains a line break and its indent, so rewrapping the help breaks this check
  // too.
  EXPECT_NE(Help.Out.find("find exits 1 when a\n      PATH is not found"), std::string::npos) << Help.Out;
  CommandResult None = Acpisim("", Dir);
  // Running without arguments is bad input: the same usage text, but on standard error and with
  // status 2.
  EXPECT_EQ(None.Status, 2);
  EXPECT_NE(None.Err.find("usage: acpisim boot"), std::string::npos);
  fs::remove_all(Dir);
}

}  // namespace
}  // namespace foundation
