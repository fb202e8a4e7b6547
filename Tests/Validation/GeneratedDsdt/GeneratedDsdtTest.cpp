// The DSDT a board without one gets, read by outside tools: iasl must decode it into what the
// board says and encode its own reading back into the same bytes, and acpiexec must find the
// MADT's processors, the root bridges' _OSC and the Super I/O devices in it.
#include <ExternalTools.h>
#include <Host/Board/GeneratedDsdt.h>
#include <StartupFixture.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

using namespace foundation;
using namespace startup_test;

namespace {

void WriteBytes(const fs::path &Path, const std::vector<uint8_t> &Bytes) {
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(Bytes.data()), Bytes.size());
}

// What acpiexec printed while loading the table, and one answer per expression: "int:N",
// "buf:XX XX ..." (the first 16 bytes), "str:TEXT", "pkg:N" (its element count) or the failure
// status ("AE_NOT_FOUND").
struct Evaluation {
  std::string Load;
  std::vector<std::string> Answers;
};

Evaluation Evaluate(const std::vector<uint8_t> &Aml, const std::vector<std::string> &Expressions) {
  fs::path Dir = ScratchDirectory("gendsdt");
  WriteBytes(Dir / "dsdt.aml", Aml);
  // acpiexec runs nothing of a batch of 1024 characters or more: a large board's expressions go
  // in several runs, whose outputs follow each other.
  constexpr size_t BatchLimit = 1023;
  std::vector<std::string> Batches(1);
  for (const std::string &E : Expressions) {
    std::string Command = "evaluate " + E;
    if (!Batches.back().empty() && Batches.back().size() + 2 + Command.size() > BatchLimit) Batches.emplace_back();
    Batches.back() += (Batches.back().empty() ? "" : "; ") + Command;
  }
  std::string Text;
  for (const std::string &Batch : Batches) {
    CommandResult R = RunCommand(std::string(ACPIEXEC) + " -dt -b '" + Batch + "' dsdt.aml", Dir);
    Text += R.Out + R.Err;
  }
  Evaluation Result;
  Result.Load = Text.substr(0, Text.find("Evaluating "));
  std::istringstream Lines(Text);
  std::string Line;
  const std::regex Integer(R"(\[Integer\] = ([0-9A-Fa-f]+))"), Buffer(R"(\[Buffer\] Length \w+ =)"), Bytes(R"(0000: ([0-9A-F ]+?) +//)"),
      String(R"re(\[String\] Length \w+ = "(.*)")re"), Package(R"(\[Package\] Contains (\d+) Elements)"),
      Failed(R"(failed with status (AE_\w+))");
  bool Pending = false;  // the next typed line answers the last expression; a package's elements do not
  while (std::getline(Lines, Line)) {
    std::smatch M;
    if (Line.find("Evaluation of ") != std::string::npos) {
      Pending = !std::regex_search(Line, M, Failed);
      if (!Pending) Result.Answers.push_back(M[1]);
    } else if (Pending) {
      if (std::regex_search(Line, M, Integer)) Result.Answers.push_back("int:" + std::to_string(std::stoull(M[1], nullptr, 16)));
      else if (std::regex_search(Line, Buffer)) {
        // A buffer longer than a line starts on the next one.
        if (!std::regex_search(Line, M, Bytes) && !(std::getline(Lines, Line) && std::regex_search(Line, M, Bytes))) continue;
        Result.Answers.push_back("buf:" + M[1].str());
      }
      else if (std::regex_search(Line, M, String)) Result.Answers.push_back("str:" + M[1].str());
      else if (std::regex_search(Line, M, Package)) Result.Answers.push_back("pkg:" + M[1].str());
      else continue;
      Pending = false;
    }
  }
  fs::remove_all(Dir);
  return Result;
}

std::string EisaId(const char *Id) {
  uint32_t Vendor = ((Id[0] - 0x40) << 10) | ((Id[1] - 0x40) << 5) | (Id[2] - 0x40);
  uint32_t Product = std::stoul(std::string(Id + 3, 4), nullptr, 16);
  uint32_t Value = (Vendor >> 8) | (Vendor & 0xFF) << 8 | (Product >> 8) << 16 | (Product & 0xFF) << 24;
  return "int:" + std::to_string(Value);
}

std::string CpuName(size_t Index) {
  char Text[8];
  std::snprintf(Text, sizeof(Text), "C%03zX", Index);
  return Text;
}

// iasl decodes the table without a complaint, and compiling its reading gives our bytes back:
// every length, constant and resource descriptor is encoded as the compiler would.
void ExpectIaslRoundTrip(const std::vector<uint8_t> &Aml) {
  fs::path Dir = ScratchDirectory("gendsdt-iasl");
  WriteBytes(Dir / "dsdt.aml", Aml);
  CommandResult Disassembly = RunCommand(std::string(IASL) + " -vs -d -p out dsdt.aml", Dir);
  EXPECT_EQ(Disassembly.Out.find("Error"), std::string::npos) << Disassembly.Out;
  EXPECT_EQ(Disassembly.Err.find("Error"), std::string::npos) << Disassembly.Err;
  EXPECT_EQ(Disassembly.Err.find("Warning"), std::string::npos) << Disassembly.Err;
  CommandResult Compile = RunCommand(std::string(IASL) + " -vs -p again out.dsl", Dir);
  ASSERT_EQ(Compile.Status, 0) << Compile.Out << Compile.Err;
  std::vector<uint8_t> Again = ReadBytes(Dir / "again.aml");
  ASSERT_EQ(Again.size(), Aml.size());
  EXPECT_TRUE(std::equal(Aml.begin() + 36, Aml.end(), Again.begin() + 36)) << "iasl encodes the body differently";
  fs::remove_all(Dir);
}

std::vector<std::string> BoardFiles() {
  std::vector<std::string> Files;
  for (const auto &Entry : fs::recursive_directory_iterator(std::string(ACPI_BOARDS_DIR) + "/Test")) {
    if (Entry.path().extension() != ".json") continue;
    // A board that brings its own DSDT has none generated.
    std::ifstream In(Entry.path());
    std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    if (Text.find("\"dsdt\"") == std::string::npos) Files.push_back(fs::relative(Entry.path(), ACPI_BOARDS_DIR).string());
  }
  std::sort(Files.begin(), Files.end());
  return Files;
}

class BoardsWithoutDsdt : public ::testing::TestWithParam<std::string> {};

// Every enabled processor of the MADT, by its UID, is a processor device of the DSDT, and the
// DSDT declares no other.
TEST_P(BoardsWithoutDsdt, DeclareTheMadtProcessorsAndDecodeCleanly) {
  host::Board B = host::LoadBoard(std::string(ACPI_BOARDS_DIR) + "/" + GetParam());
  ASSERT_EQ(B.Dsdt, host::GenerateDsdt(B));
  ExpectIaslRoundTrip(B.Dsdt);

  host::Machine M(B);
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  std::vector<std::string> MadtUids;
  for (const MadtEntry &E : MadtStructures(StoredTable(M.platform(), "APIC")))
    if ((E.Type == LAPIC || E.Type == X2APIC) && (E.Value & 1) != 0) MadtUids.push_back("int:" + std::to_string(E.Id));

  std::vector<std::string> Expressions;
  for (size_t Index = 0; Index <= MadtUids.size(); Index++) {
    Expressions.push_back("\\_SB." + CpuName(Index) + "._HID");
    Expressions.push_back("\\_SB." + CpuName(Index) + "._UID");
  }
  Evaluation E = Evaluate(B.Dsdt, Expressions);
  EXPECT_EQ(E.Load.find("AE_"), std::string::npos) << E.Load;
  EXPECT_EQ(E.Load.find("Error"), std::string::npos) << E.Load;
  ASSERT_EQ(E.Answers.size(), Expressions.size());
  std::vector<std::string> DsdtUids;
  for (size_t Index = 0; Index < MadtUids.size(); Index++) {
    EXPECT_EQ(E.Answers[2 * Index], "str:ACPI0007");
    DsdtUids.push_back(E.Answers[2 * Index + 1]);
  }
  EXPECT_EQ(E.Answers[2 * MadtUids.size()], "AE_NOT_FOUND");
  std::sort(MadtUids.begin(), MadtUids.end());
  std::sort(DsdtUids.begin(), DsdtUids.end());
  EXPECT_EQ(DsdtUids, MadtUids);
}

INSTANTIATE_TEST_SUITE_P(TestBoards, BoardsWithoutDsdt, ::testing::ValuesIn(BoardFiles()),
                         [](const ::testing::TestParamInfo<std::string> &Info) {
                           std::string Name = std::regex_replace(Info.param, std::regex("[^A-Za-z0-9]"), "_");
                           return Name.substr(0, Name.size() - 5);
                         });

// Two root bridges, one a PCI Express bridge granting three _OSC controls, the ISA bridge on
// the second segment, a disabled processor and one with an x2APIC ID, Super I/O names known,
// unknown, empty and listed twice.
const char *const Fixture = R"({
  "processors": {
    "list": [ { "apicId": 0, "bsp": true }, { "apicId": 2, "enabled": false }, { "apicId": "0x100" } ],
    "x2apic": true
  },
  "pci": {
    "rootBridges": [
      { "buses": [0, "0x7F"], "osc": ["pme", "aer", "pcieCapability"],
        "ranges": [
          { "type": "io", "base": "0x1000", "length": "0x7000" },
          { "type": "io", "base": "0x10000", "length": "0x100" },
          { "type": "memory", "base": "0x90000000", "length": "0x0" },
          { "type": "memory", "base": "0x90000000", "length": "0x10000000" },
          { "type": "prefetchable", "base": "0xFFFF0000", "length": "0x20000" },
          { "type": "prefetchable", "base": "0x380000000000", "length": "0x4000000000" }
        ] },
      { "segment": 1, "buses": null }
    ],
    "devices": [ { "segment": 1, "bus": 0, "device": 3, "function": 1, "classCode": "0x060100" } ]
  },
  "superIo": [ { "aslName": "UAR2" }, { "aslName": "WEIRD" }, { "aslName": "" }, { "aslName": "FDC0" },
               { "aslName": "UAR2" } ]
})";

// Each address descriptor of a root bridge's _CRS as iasl reads it: kind, caching for memory,
// minimum, maximum and length.
std::map<std::string, std::vector<std::string>> RootBridgeWindows(const std::string &Dsl) {
  std::map<std::string, std::vector<std::string>> Windows;
  std::istringstream Lines(Dsl);
  std::string Line, Device;
  bool InWindow = false;  // the descriptor's fields end at its ",," line
  const std::regex DeviceLine(R"(Device \((PC\w\w)\))"), Start(R"(^\s*((Q|D)?Word(BusNumber|IO|Memory)) \((.*))"),
      Field(R"((0x[0-9A-F]+),\s*// (Range Minimum|Range Maximum|Length))");
  while (std::getline(Lines, Line)) {
    std::smatch M;
    if (std::regex_search(Line, M, DeviceLine)) Device = M[1];
    if (std::regex_search(Line, M, Start)) {
      std::string Flags = M[4], Window = M[1];
      for (const char *Cache : {"NonCacheable", "Prefetchable"})
        if (Flags.find(Cache) != std::string::npos) Window += std::string(" ") + Cache;
      Windows[Device].push_back(Window);
      InWindow = true;
    } else if (InWindow && std::regex_search(Line, M, Field)) {
      Windows[Device].back() += " " + M[1].str();
    } else if (Line.find(",,") != std::string::npos) {
      InWindow = false;
    }
  }
  return Windows;
}

TEST(GeneratedDsdt, RootBridgesDecodeTheBoardsBusesAndWindows) {
  host::Board B = host::ParseBoard(Fixture, "fixture.json");
  ExpectIaslRoundTrip(B.Dsdt);
  fs::path Dir = ScratchDirectory("gendsdt-windows");
  WriteBytes(Dir / "dsdt.aml", B.Dsdt);
  RunCommand(std::string(IASL) + " -vs -d -p out dsdt.aml", Dir);
  auto Windows = RootBridgeWindows(ReadText(Dir / "out.dsl"));
  fs::remove_all(Dir);
  // The window of no bytes has no descriptor; a bridge without a bus range in its
  // configuration still decodes every bus.
  EXPECT_EQ(Windows["PC00"], (std::vector<std::string>{
                                 "WordBusNumber 0x0000 0x007F 0x0080",
                                 "WordIO 0x1000 0x7FFF 0x7000",
                                 "DWordIO 0x00010000 0x000100FF 0x00000100",
                                 "DWordMemory NonCacheable 0x90000000 0x9FFFFFFF 0x10000000",
                                 "QWordMemory Prefetchable 0x00000000FFFF0000 0x000000010000FFFF 0x0000000000020000",
                                 "QWordMemory Prefetchable 0x0000380000000000 0x0000383FFFFFFFFF 0x0000004000000000",
                             }));
  EXPECT_EQ(Windows["PC01"], (std::vector<std::string>{"WordBusNumber 0x0000 0x00FF 0x0100"}));
}

TEST(GeneratedDsdt, IdentitiesOfBridgesProcessorsAndSuperIoDevices) {
  host::Board B = host::ParseBoard(Fixture, "fixture.json");
  Evaluation E = Evaluate(B.Dsdt, {
                                      "\\_SB.PC00._HID", "\\_SB.PC00._CID", "\\_SB.PC00._SEG", "\\_SB.PC01._HID",
                                      "\\_SB.PC01._SEG", "\\_SB.PC01._BBN", "\\_SB.PC01._OSC", "\\_SB.C000._UID",
                                      "\\_SB.C001._UID", "\\_SB.C002._UID", "\\_SB.PC01.LPC0._ADR",
                                      "\\_SB.PC01.LPC0.UAR2._HID", "\\_SB.PC01.LPC0.UAR2._UID",
                                      "\\_SB.PC01.LPC0.FDC0._HID", "\\_SB.PC01.LPC0.FDC0._PRS", "\\_SB.PC00.LPC0",
                                  });
  EXPECT_EQ(E.Load.find("AE_"), std::string::npos) << E.Load;
  EXPECT_EQ(E.Answers, (std::vector<std::string>{
                           EisaId("PNP0A08"), EisaId("PNP0A03"), "AE_NOT_FOUND", EisaId("PNP0A03"), "int:1", "int:0",
                           "AE_NOT_FOUND", "int:0", "int:256", "AE_NOT_FOUND", "int:196609", EisaId("PNP0501"),
                           "int:2", EisaId("PNP0700"), "buf:47 01 F0 03 F0 03 01 06 47 01 F7 03 F7 03 01 01",
                           "AE_NOT_FOUND",
                       }));
}

// The largest board the parser takes: a system bus past the two-byte package length (4 KiB) and
// root bridges past the one-byte one.
TEST(GeneratedDsdt, TheLargestBoardEncodesLongPackageLengths) {
  std::string Bridges;
  for (int Index = 0; Index < 256; Index++)
    Bridges += std::string(Index ? ", " : "") + "{ \"buses\": [" + std::to_string(Index) + ", " + std::to_string(Index) +
               "], \"ranges\": [ { \"type\": \"memory\", \"base\": " + std::to_string(0x80000000u + Index * 0x100000u) +
               ", \"length\": \"0x100000\" } ] }";
  host::Board B = host::ParseBoard(R"({
    "processors": { "generate": { "sockets": 4, "cores": 64, "threads": 4 }, "x2apic": true },
    "pci": { "rootBridges": [ )" + Bridges + R"( ] } })",
                                   "large.json");
  ASSERT_GT(B.Dsdt.size(), 0x1000u);
  ExpectIaslRoundTrip(B.Dsdt);
  Evaluation E = Evaluate(B.Dsdt, {"\\_SB.C3FF._UID", "\\_SB.PCFF._BBN", "\\_SB.C400"});
  EXPECT_EQ(E.Load.find("AE_"), std::string::npos) << E.Load;
  EXPECT_EQ(E.Answers, (std::vector<std::string>{"int:" + std::to_string(B.Processors.back().ApicId), "int:255",
                                                 "AE_NOT_FOUND"}));
}

struct OscCase {
  const char *Name;
  std::string Arguments;  // after the UUID: revision, count, capabilities buffer
  std::string Returned;
};

void PrintTo(const OscCase &Case, std::ostream *Out) { *Out << Case.Name; }

class Osc : public ::testing::TestWithParam<OscCase> {};

constexpr const char *PciHostBridge = "(5B 4D DB 33 F7 1F 1C 40 96 57 74 41 C0 3D D7 66)";

// The fixture's first bridge grants PME, AER and the capability structure (0x1C).
TEST_P(Osc, GrantsWhatTheBoardAllowsAndSaysWhatItMasked) {
  const OscCase &Case = GetParam();
  host::Board B = host::ParseBoard(Fixture, "fixture.json");
  Evaluation E = Evaluate(B.Dsdt, {"\\_SB.PC00._OSC " + Case.Arguments});
  ASSERT_EQ(E.Answers.size(), 1u) << E.Load;
  EXPECT_EQ(E.Answers[0], Case.Returned);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Osc,
    ::testing::Values(
        OscCase{"QueryForAll", std::string(PciHostBridge) + " 1 3 (01 00 00 00 1F 00 00 00 FF 00 00 00)",
                "buf:11 00 00 00 1F 00 00 00 1C 00 00 00"},
        OscCase{"RequestWithinTheGrant", std::string(PciHostBridge) + " 1 3 (00 00 00 00 1F 00 00 00 0C 00 00 00)",
                "buf:00 00 00 00 1F 00 00 00 0C 00 00 00"},
        OscCase{"UnknownRevision", std::string(PciHostBridge) + " 2 3 (00 00 00 00 1F 00 00 00 1C 00 00 00)",
                "buf:08 00 00 00 1F 00 00 00 1C 00 00 00"},
        OscCase{"UnknownUuid", "(00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF) 1 3 (00 00 00 00 1F 00 00 00 FF 00 00 00)",
                "buf:04 00 00 00 1F 00 00 00 FF 00 00 00"},
        OscCase{"NoControlDword", std::string(PciHostBridge) + " 1 2 (00 00 00 00 1F 00 00 00)",
                "buf:00 00 00 00 1F 00 00 00"},
        OscCase{"ShorterThanADword", std::string(PciHostBridge) + " 1 1 (01 02)", "buf:01 02"}),
    [](const ::testing::TestParamInfo<OscCase> &Info) { return std::string(Info.param.Name); });

// The patching at ReadyToBoot finds the generated names: sleep states withheld, _PRS hidden,
// the Super I/O status written.
TEST(GeneratedDsdt, ReadyToBootPatchesTheGeneratedNames) {
  host::Board B = host::LoadBoard(std::string(ACPI_BOARDS_DIR) + "/Test/XapicSingleSocket.json");
  host::Machine M(B);
  M.ApplySetting("Setup.SleepStatesOff", "1");
  M.ApplySetting("SIO_DEV_STATUS_VAR", "0x0401");
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  M.ReadyToBoot();
  auto *Dsdt = reinterpret_cast<const uint8_t *>(StoredTable(M.platform(), "DSDT"));
  std::vector<uint8_t> Patched(Dsdt, Dsdt + reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(Dsdt)->Length);
  Evaluation E = Evaluate(Patched, {"\\_S1_", "\\_S3_", "\\_S4_", "\\_S5_", "\\IOST", "\\_SB.PC00.LPC0.UAR1._PRS",
                                    "\\_SB.PC00.LPC0.PS2K._PRS", "\\_SB.PC00.LPC0.PS2K._CRS"});
  ASSERT_EQ(E.Answers.size(), 8u) << E.Load;
  EXPECT_EQ(E.Answers[0], "AE_NOT_FOUND");
  EXPECT_EQ(E.Answers[1], "AE_NOT_FOUND");
  EXPECT_EQ(E.Answers[2], "AE_NOT_FOUND");
  EXPECT_EQ(E.Answers[3], "pkg:4");
  EXPECT_EQ(E.Answers[4], "int:1025");
  EXPECT_EQ(E.Answers[5], "AE_NOT_FOUND");
  EXPECT_EQ(E.Answers[6], "AE_NOT_FOUND");
  EXPECT_EQ(E.Answers[7].rfind("buf:47 01 60 00 60 00 01 01", 0), 0u) << E.Answers[7];
}

}  // namespace
