// acpisim check from the outside: on our boot and on dumps, its exit status, its lines and its
// JSON; and the reader's decoding of our dumps against iasl -d.
#include <ExternalTools.h>

#include <OsView/AcpiDump.h>
#include <OsView/Layouts.h>
#include <OsView/MadtReader.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

using foundation::Quote;
using foundation::RunCommand;
using foundation::ScratchDirectory;
namespace fs = std::filesystem;

// Runs the acpisim program as a separate process in a scratch directory and judges it by exit
// status, output text and JSON: status 0 for a clean result, 1 for findings, 2 for input it cannot
// use. Dumps come from a boot command run first, so a dump check reads files left by an earlier
// step in the same directory. The second half disassembles tables from such a dump with iasl and
// compares the listing, field by field, with the osview reader and with the JSON, which holds the
// program's view against a second decoder.
foundation::CommandResult Acpisim(const std::string &Args, const fs::path &Dir) {
  return RunCommand(Quote(ACPISIM) + " " + Args, Dir);
}

// Newlines at the end are skipped first, then the search goes back to the one before: for
// "a\nbc\n\n" End is 3, Start is 1 and the result is "bc". Text without a newline is returned from
// its beginning, and empty text gives an empty string.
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
  // The text report must match to the byte, so it can carry nothing that varies between boots,
  // such as a pool address.
  EXPECT_EQ(Dump.Out, Boot.Out);
  auto Json = Acpisim("check --json", Dir);
  EXPECT_EQ(Json.Status, 0);
  EXPECT_EQ(Json.Out.rfind("{\"findings\":[],\"errors\":0,\"warnings\":0,", 0), 0u) << Json.Out;
  // Each boot places its pool tables anew; all else reads the same from the dump.
  auto DumpJson = Acpisim("check --json --dump out/acpidump.txt --lowmem out/lowmem.bin", Dir);
  EXPECT_EQ(DumpJson.Status, 0);
  nlohmann::json FromBoot = nlohmann::json::parse(Json.Out), FromDump = nlohmann::json::parse(DumpJson.Out);
  for (const char *Member : {"madt", "mp"}) EXPECT_EQ(FromDump[Member], FromBoot[Member]) << Member;
  ASSERT_EQ(FromDump["tables"].size(), FromBoot["tables"].size());
  for (size_t Index = 0; Index < FromBoot["tables"].size(); Index++) {
    EXPECT_EQ(FromDump["tables"][Index]["signature"], FromBoot["tables"][Index]["signature"]);
    EXPECT_EQ(FromDump["tables"][Index]["length"], FromBoot["tables"][Index]["length"]);
  }
}

// A table that another driver installs and that clashes with the DSDT's names: acpiexec refuses
// to load it, and check says so.
TEST(AcpisimCheck, ANamespaceThatDoesNotLoadIsAFinding) {
  fs::path Dir = ScratchDirectory("check-aml");
  // The temporary stream closes at the end of the statement, so the source is complete before iasl
  // reads it.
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
  // The searches start at the APIC heading, past earlier tables with the same row labels. The cut
  // ends the text before row 0100, after 256 bytes of a table. The changed byte is the first one,
  // the A of the signature, 41 to 40, which puts the sum off by one. The last case takes out the
  // text through the blank line, so the XSDT still points at a table the dump lacks.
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
  // Messages ending in a newline fix the whole first line; the first one lacks it, so more may
  // follow. Options are judged before file contents: empty.txt with --board is refused for the
  // option and not for being empty.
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
  // Between the optional offset bracket and the field name just spaces may stand, so "Address"
  // does not match a line for "Local Apic Address". Field goes in as pattern text, which lets
  // callers pass alternatives but also gives special characters their regex meaning.
  std::regex Line("^(?:\\[[^\\]]*\\])? +" + Field + " : ([0-9A-F]+)");
  std::istringstream In(Listing);
  for (std::string Text; std::getline(In, Text);) {
    std::smatch Match;
    if (std::regex_search(Text, Match, Line)) Values.push_back(std::stoull(Match[1], nullptr, 16));
  }
  return Values;
}

// Name is the stem of the .dat input and the .dsl listing, so reusing it in one directory
// overwrites the earlier pair. The output stream is a temporary, so its data is written out before
// iasl starts.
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
  // Local APIC and x2APIC structures use different field names; one pattern takes both in table
  // order, the order the reader lists them in.
  EXPECT_EQ(Ids, IaslFields(Listing, "(?:Local Apic ID|Processor x2Apic ID)"));
  EXPECT_EQ(Enabled, IaslFields(Listing, "Processor Enabled"));
  EXPECT_EQ(IoApicIds, IaslFields(Listing, "I/O Apic ID"));
  EXPECT_EQ(IoApicAddresses, IaslFields(Listing, "Address"));

  const osview::Table *Fadt = View.At(View.XsdtEntries.at(0));
  std::string FadtListing = Disassemble(Dir, *Fadt, "facp");
  std::vector<uint64_t> Dsdt = IaslFields(FadtListing, "DSDT Address"), Facs = IaslFields(FadtListing, "FACS Address");
  // The FADT has a 32-bit and a 64-bit DSDT field, and iasl prints both under one name, the narrow
  // one first. The wide one wins unless it is zero.
  ASSERT_EQ(Dsdt.size(), 2u);
  EXPECT_EQ(osview::FadtDsdtAddress(*Fadt), Dsdt[1] != 0 ? Dsdt[1] : Dsdt[0]);
  EXPECT_EQ(osview::FadtFacsAddress(*Fadt), Facs[1] != 0 ? Facs[1] : Facs[0]);
  EXPECT_EQ(View.XsdtEntries, IaslFields(Disassemble(Dir, *View.Find("XSDT"), "xsdt"), "ACPI Table Address +[0-9]+"));
}

// One MADT structure as iasl -d lists it: its type and its fields by name.
struct IaslSubtable {
  uint64_t Type = 0;
  std::map<std::string, uint64_t> Fields;
};

std::vector<IaslSubtable> IaslSubtables(const std::string &Listing) {
  std::vector<IaslSubtable> Subtables;
  // Group 1 is the field name with trailing spaces left out and group 2 the hex value. The closing
  // word boundary drops text values that begin with a hex letter, such as "Decoded".
  std::regex Line("^(?:\\[[^\\]]*\\])? +([^:\\[]*[^ :\\[]) +: ([0-9A-F]+)\\b");
  std::istringstream In(Listing);
  for (std::string Text; std::getline(In, Text);) {
    std::smatch Match;
    if (!std::regex_search(Text, Match, Line)) continue;
    uint64_t Value = std::stoull(Match[2], nullptr, 16);
    // A type line opens an entry and later fields go to the newest one. Fields ahead of the first
    // type line belong to the table header and are dropped; emplace keeps the first value of a
    // repeated name.
    if (Match[1] == "Subtable Type")
      Subtables.push_back({Value, {}});
    else if (!Subtables.empty())
      Subtables.back().Fields.emplace(Match[1], Value);
  }
  return Subtables;
}

// A member such as "enabled" may be a JSON boolean where iasl prints 0 or 1; true becomes 1 so
// that both sides compare as numbers.
uint64_t JsonNumber(const nlohmann::json &Value) { return Value.is_boolean() ? Value.get<bool>() : Value.get<uint64_t>(); }

// What check --json says of a dump, the facts scripts hold against an operating system's log:
// the MADT's structures and the root and FADT pointers are what iasl reads in the same bytes;
// the MP table's processors are the MADT's enabled ones.
TEST_P(ReaderAgainstIasl, CheckJsonCarriesWhatIaslReads) {
  fs::path Dir = ScratchDirectory("check-json");
  ASSERT_EQ(Acpisim(std::string("boot --out out ") + GetParam(), Dir).Status, 0);
  auto Result = Acpisim("check --json --dump out/acpidump.txt --lowmem out/lowmem.bin", Dir);
  ASSERT_EQ(Result.Status, 0) << Result.Out;
  nlohmann::json Facts = nlohmann::json::parse(Result.Out);
  osview::AcpiDumpImage Dump = osview::ParseAcpiDump(foundation::ReadText(Dir / "out/acpidump.txt"));
  osview::AcpiTables View = osview::ReadAcpiTables(Dump.Memory, Dump.RsdpAddress.value_or(0));
  std::vector<IaslSubtable> Subtables = IaslSubtables(Disassemble(Dir, *View.Find("APIC"), "apic"));

  using Names = std::vector<std::pair<const char *, const char *>>;  // JSON member, iasl field
  // One JSON list can gather two structure types: processors come from types 0 and 9, NMIs from 4
  // and 10. ByType gives the iasl names for each, since uid is "Processor ID" in type 0 and
  // "Processor UID" in type 9.
  struct Kind {
    const char *List;
    std::map<uint64_t, Names> ByType;
  } Kinds[] = {
      {"processors", {{0, {{"apicId", "Local Apic ID"}, {"uid", "Processor ID"}, {"enabled", "Processor Enabled"}}},
                      {9, {{"apicId", "Processor x2Apic ID"}, {"uid", "Processor UID"}, {"enabled", "Processor Enabled"}}}}},
      {"ioapics", {{1, {{"id", "I/O Apic ID"}, {"address", "Address"}, {"gsiBase", "Interrupt"}}}}},
      {"overrides", {{2, {{"bus", "Bus"}, {"source", "Source"}, {"gsi", "Interrupt"}, {"flags", "Flags (decoded below)"}}}}},
      {"nmis", {{4, {{"uid", "Processor ID"}, {"flags", "Flags (decoded below)"}, {"lint", "Interrupt Input LINT"}}},
                {10, {{"uid", "Processor UID"}, {"flags", "Flags (decoded below)"}, {"lint", "Interrupt Input LINT"}}}}},
  };
  for (const Kind &K : Kinds) {
    SCOPED_TRACE(K.List);
    // The pointers go into Subtables, which does not change after this. Filtering keeps table
    // order, so equal indexes mean the same structure.
    std::vector<const IaslSubtable *> Listed;
    for (const IaslSubtable &S : Subtables)
      if (K.ByType.count(S.Type) != 0) Listed.push_back(&S);
    const nlohmann::json &Items = Facts["madt"][K.List];
    ASSERT_EQ(Items.size(), Listed.size());
    // Two empty lists would pass without comparing anything.
    ASSERT_FALSE(Listed.empty());
    for (size_t Index = 0; Index < Listed.size(); Index++)
      for (auto [Member, Field] : K.ByType.at(Listed[Index]->Type))
        EXPECT_EQ(JsonNumber(Items[Index][Member]), Listed[Index]->Fields.at(Field)) << Member << " of entry " << Index;
  }

  std::string XsdtListing = Disassemble(Dir, *View.Find("XSDT"), "xsdt");
  EXPECT_EQ(Facts["xsdtEntries"].get<std::vector<uint64_t>>(), IaslFields(XsdtListing, "ACPI Table Address +[0-9]+"));
  uint64_t Fadt = Facts["xsdtEntries"][0];
  std::string FadtListing = Disassemble(Dir, *View.At(Fadt), "facp");
  std::vector<uint64_t> Dsdt = IaslFields(FadtListing, "DSDT Address");
  ASSERT_EQ(Dsdt.size(), 2u);
  for (const nlohmann::json &Table : Facts["tables"]) {
    if (Table["address"] == Fadt) {
      EXPECT_EQ(Table["dsdt"], Dsdt[1] != 0 ? Dsdt[1] : Dsdt[0]);
    }
  }

  // The MP table where the first MiB holds it, its processors among the MADT's enabled ones.
  std::vector<uint8_t> Low = foundation::ReadBytes(Dir / "out/lowmem.bin");
  const nlohmann::json &Mp = Facts["mp"];
  // The low memory image starts at address 0, so these physical addresses serve as offsets into
  // it. The table's end is checked before its bytes are read.
  uint64_t Pointer = Mp["floatingPointer"], Table = Mp["tableAddress"], Length = Mp["configuration"]["length"];
  ASSERT_LE(Table + Length, Low.size());
  EXPECT_EQ(std::string(Low.begin() + Pointer, Low.begin() + Pointer + 4), "_MP_");
  EXPECT_EQ(osview::ReadAt<uint32_t>(Low, Pointer + 4), Table);
  EXPECT_EQ(std::string(Low.begin() + Table, Low.begin() + Table + 4), "PCMP");
  EXPECT_EQ(Mp["configuration"]["oemId"], std::string(Low.begin() + Table + 8, Low.begin() + Table + 16));
  std::set<uint64_t> Enabled;
  for (const nlohmann::json &P : Facts["madt"]["processors"]) {
    if (P["enabled"]) Enabled.insert(P["apicId"].get<uint64_t>());
  }
  size_t Bsps = 0;
  for (const nlohmann::json &P : Mp["configuration"]["processors"]) {
    if (P["enabled"]) {
      // The check runs one way: an MP entry holds an 8-bit APIC ID, so an enabled MADT processor
      // with a higher ID may have no MP entry.
      EXPECT_EQ(Enabled.count(P["apicId"].get<uint64_t>()), 1u) << P;
    }
    Bsps += P["bsp"].get<bool>();
  }
  EXPECT_EQ(Bsps, 1u);
}

// Each string is appended to the boot command: the default board first, then two boards booted
// with X2ApicMode set to 1.
INSTANTIATE_TEST_SUITE_P(Boots, ReaderAgainstIasl,
                         ::testing::Values("", "--set IntelSetup.X2ApicMode=1 --board " BOARD_DIR "/Test/X2ApicHighIds.json",
                                           "--set IntelSetup.X2ApicMode=1 --board " BOARD_DIR "/Test/DisabledProcessors.json"));

}  // namespace
