// acpisim check from the outside: on our boot and on dumps, its exit status, its lines and its
// JSON; and the reader's decoding of our dumps against iasl -d.
#include <ExternalTools.h>

#include <OsView/AcpiDump.h>
#include <OsView/MadtReader.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

using foundation::Quote;
using foundation::RunCommand;
using foundation::ScratchDirectory;
namespace fs = std::filesystem;

foundation::CommandResult Acpisim(const std::string &Args, const fs::path &Dir) {
  return RunCommand(Quote(ACPISIM) + " " + Args, Dir);
}

std::string LastLine(const std::string &Text) {
  size_t End = Text.find_last_not_of('\n');
  size_t Start = Text.rfind('\n', End);
  return Text.substr(Start == std::string::npos ? 0 : Start + 1, End - (Start == std::string::npos ? 0 : Start + 1) + 1);
}

TEST(AcpisimCheck, OurBootAndItsDumpAreClean) {
  fs::path Dir = ScratchDirectory("check");
  auto Boot = Acpisim("check", Dir);
  EXPECT_EQ(Boot.Status, 0) << Boot.Out << Boot.Err;
  EXPECT_EQ(LastLine(Boot.Out), "check: 11 ACPI tables, an MP table; 0 errors, 0 warnings");
  ASSERT_EQ(Acpisim("boot --out out", Dir).Status, 0);
  auto Dump = Acpisim("check --dump out/acpidump.txt --lowmem out/lowmem.bin", Dir);
  EXPECT_EQ(Dump.Status, 0) << Dump.Out << Dump.Err;
  EXPECT_EQ(Dump.Out, Boot.Out);
  auto Json = Acpisim("check --json", Dir);
  EXPECT_EQ(Json.Status, 0);
  EXPECT_EQ(Json.Out, "{\"findings\":[],\"errors\":0,\"warnings\":0}\n");
}

// A table that another driver installs and that clashes with the DSDT's names: acpiexec refuses
// to load it, and check says so.
TEST(AcpisimCheck, ANamespaceThatDoesNotLoadIsAFinding) {
  fs::path Dir = ScratchDirectory("check-aml");
  std::ofstream(Dir / "clash.asl") << "DefinitionBlock (\"\", \"SSDT\", 2, \"QUOKKA\", \"CLASH\", 1) { Name (\\SS3, 5) }\n";
  ASSERT_EQ(RunCommand(Quote(IASL) + " -vs clash.asl", Dir).Status, 0);
  auto Result = Acpisim("check --install clash.aml --json", Dir);
  EXPECT_EQ(Result.Status, 1);
  EXPECT_NE(Result.Out.find("\"label\":\"AMLLoadFailure\""), std::string::npos) << Result.Out;
  EXPECT_NE(Result.Out.find("AE_ALREADY_EXISTS"), std::string::npos) << Result.Out;
}

// Damage a dump the way files get damaged; each is a finding (exit 1), never a crash.
TEST(AcpisimCheck, DamagedDumpsAreFindings) {
  fs::path Dir = ScratchDirectory("check-damaged");
  ASSERT_EQ(Acpisim("boot --out out", Dir).Status, 0);
  std::string Text = foundation::ReadText(Dir / "out/acpidump.txt");
  size_t Apic = Text.find("APIC @ 0x");
  ASSERT_NE(Apic, std::string::npos);
  struct Case {
    const char *Name;
    std::string Text;
    const char *Label;
  } Cases[] = {
      {"cut in the middle of a table", Text.substr(0, Text.find("    0100:", Apic)), "TableTruncated"},
      {"a byte changed", std::string(Text).replace(Text.find("0000: ", Apic) + 6, 2, "40"), "TableBadChecksum"},
      {"a stray line", Text + "not a dump line\n", "DumpLineMalformed"},
      {"a table without its block", Text.substr(0, Apic) + Text.substr(Text.find("\n\n", Apic) + 2), "XSDTEntryInvalid"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::ofstream(Dir / "damaged.txt", std::ios::binary) << C.Text;
    auto Result = Acpisim("check --dump damaged.txt", Dir);
    EXPECT_EQ(Result.Status, 1) << Result.Out << Result.Err;
    EXPECT_NE(Result.Out.find(std::string("error ") + C.Label + " "), std::string::npos) << Result.Out;
  }
}

TEST(AcpisimCheck, BadInputExitsWithTwo) {
  fs::path Dir = ScratchDirectory("check-input");
  std::ofstream(Dir / "empty.txt") << "";
  struct Case {
    const char *Args;
    const char *Message;
  } Cases[] = {
      {"check --dump missing.txt", "acpisim: cannot read 'missing.txt'"},
      {"check --dump empty.txt", "acpisim: 'empty.txt' holds no acpidump table block\n"},
      {"check --lowmem low.bin", "acpisim: --lowmem goes with --dump\n"},
      {"check --dump empty.txt --board x.json", "acpisim: --dump checks a file; '--board' is for a boot\n"},
      {"check --out here", "acpisim: check writes nothing: use boot --out to write a dump\n"},
      {"check --dump", "acpisim: --dump needs a file\n"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Args);
    auto Result = Acpisim(C.Args, Dir);
    EXPECT_EQ(Result.Status, 2);
    EXPECT_EQ(Result.Err.rfind(C.Message, 0), 0u) << Result.Err;
    EXPECT_EQ(Result.Out, "");
  }
}

// What iasl -d prints for a field, in table order: "[02Fh 0047   1]  Local Apic ID : 00".
std::vector<uint64_t> IaslFields(const std::string &Listing, const std::string &Field) {
  std::vector<uint64_t> Values;
  std::regex Line("^(?:\\[[^\\]]*\\])? +" + Field + " : ([0-9A-F]+)");
  std::istringstream In(Listing);
  for (std::string Text; std::getline(In, Text);) {
    std::smatch Match;
    if (std::regex_search(Text, Match, Line)) Values.push_back(std::stoull(Match[1], nullptr, 16));
  }
  return Values;
}

std::string Disassemble(const fs::path &Dir, const osview::Table &Table, const std::string &Name) {
  std::ofstream(Dir / (Name + ".dat"), std::ios::binary)
      .write(reinterpret_cast<const char *>(Table.Bytes.data()), static_cast<std::streamsize>(Table.Bytes.size()));
  RunCommand(Quote(IASL) + " -vs -d -p " + Name + " " + Name + ".dat", Dir);
  return foundation::ReadText(Dir / (Name + ".dsl"));
}

class ReaderAgainstIasl : public ::testing::TestWithParam<const char *> {};

// The reader's MADT, FADT pointers and XSDT entries are what iasl reads in the same bytes.
TEST_P(ReaderAgainstIasl, DecodesOurDumpAlike) {
  fs::path Dir = ScratchDirectory("check-iasl");
  ASSERT_EQ(Acpisim(std::string("boot --out out ") + GetParam(), Dir).Status, 0);
  osview::AcpiDumpImage Dump = osview::ParseAcpiDump(foundation::ReadText(Dir / "out/acpidump.txt"));
  osview::AcpiTables View = osview::ReadAcpiTables(Dump.Memory, Dump.RsdpAddress.value_or(0));
  ASSERT_TRUE(View.Problems.empty());

  osview::Madt Madt = osview::DecodeMadt(View.Find("APIC")->Bytes);
  std::string Listing = Disassemble(Dir, *View.Find("APIC"), "apic");
  std::vector<uint64_t> Ids, Enabled, IoApicIds, IoApicAddresses;
  for (const osview::MadtProcessor &P : Madt.Processors) {
    Ids.push_back(P.ApicId);
    Enabled.push_back(P.Enabled);
  }
  for (const osview::MadtIoApic &A : Madt.IoApics) {
    IoApicIds.push_back(A.Id);
    IoApicAddresses.push_back(A.Address);
  }
  EXPECT_EQ(Ids, IaslFields(Listing, "(?:Local Apic ID|Processor x2Apic ID)"));
  EXPECT_EQ(Enabled, IaslFields(Listing, "Processor Enabled"));
  EXPECT_EQ(IoApicIds, IaslFields(Listing, "I/O Apic ID"));
  EXPECT_EQ(IoApicAddresses, IaslFields(Listing, "Address"));

  const osview::Table *Fadt = View.At(View.XsdtEntries.at(0));
  std::string FadtListing = Disassemble(Dir, *Fadt, "facp");
  std::vector<uint64_t> Dsdt = IaslFields(FadtListing, "DSDT Address"), Facs = IaslFields(FadtListing, "FACS Address");
  ASSERT_EQ(Dsdt.size(), 2u);
  EXPECT_EQ(osview::FadtDsdtAddress(*Fadt), Dsdt[1] != 0 ? Dsdt[1] : Dsdt[0]);
  EXPECT_EQ(osview::FadtFacsAddress(*Fadt), Facs[1] != 0 ? Facs[1] : Facs[0]);
  EXPECT_EQ(View.XsdtEntries, IaslFields(Disassemble(Dir, *View.Find("XSDT"), "xsdt"), "ACPI Table Address +[0-9]+"));
}

INSTANTIATE_TEST_SUITE_P(Boots, ReaderAgainstIasl,
                         ::testing::Values("", "--set IntelSetup.X2ApicMode=1 --board " BOARD_DIR "/Test/X2ApicHighIds.json",
                                           "--set IntelSetup.X2ApicMode=1 --board " BOARD_DIR "/Test/DisabledProcessors.json"));

}  // namespace
