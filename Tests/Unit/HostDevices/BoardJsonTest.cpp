/*
 * Feeds board descriptions to the loader and checks what it builds from them or how it refuses
 * them. Many cases splice a fragment into one minimal valid text, so the line on which the
 * fragment lands is known and can be compared with the line in the error. Refusals arrive as a
 * BoardError whose text carries the file, the line and the cause. Accepted boards are read back as
 * fields and raw variable bytes, and further cases load board files from disk. One test covers the
 * firmware ID sections, which are built from their own small description instead of a board.
 */
#include <Host/Board/Board.h>
#include <Host/Board/GeneratedDsdt.h>
#include <Host/Devices/FirmwareIdFile.h>

#include <Uefi/Guids.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace host {
namespace {

// The smallest board the loader accepts, for the cases below to break one line at a time.
std::string Valid(const std::string &Extra = "") {
  return "{\n"
         "  \"processors\": {\n"
         "    \"list\": [ { \"apicId\": 0, \"bsp\": true }, { \"apicId\": 1 } ]\n"
         "  }" + Extra + "\n"
         "}\n";
}

// Line counts from 1 and must match exactly, while Message is a fragment that may stand anywhere
// in the error text.
struct BadBoard {
  const char *Name;
  std::string Text;
  int Line;
  const char *Message;
};

// Without this, the test framework falls back to dumping the object's bytes, including pointers
// that change between runs.
void PrintTo(const BadBoard &Case, std::ostream *Out) { *Out << Case.Name; }

class BoardErrors : public ::testing::TestWithParam<BadBoard> {};

TEST_P(BoardErrors, NameFileLineAndProblem) {
  const BadBoard &Case = GetParam();
  try {
    ParseBoard(Case.Text, "test.json");
    // Reached when nothing was thrown. An exception of another type passes the handler below and
    // fails the test as well.
    FAIL() << "accepted:\n" << Case.Text;
  } catch (const BoardError &E) {
    std::string Prefix = "test.json:" + std::to_string(Case.Line) + ": ";
    // rfind with start position 0 can match at the beginning only, which makes this a starts-with
    // check.
    EXPECT_EQ(std::string(E.what()).rfind(Prefix, 0), 0u) << E.what();
    EXPECT_NE(std::string(E.what()).find(Case.Message), std::string::npos) << E.what();
    EXPECT_EQ(std::string(E.what()).find('\n'), std::string::npos) << "one line: " << E.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, BoardErrors,
    ::testing::Values(
        BadBoard{"SyntaxError", "{\n  \"processors\": {\n    \"list\": [ { \"apicId\": 0, },\n  }\n}\n", 3,
                 "JSON syntax error"},
        BadBoard{"Truncated", "{\n  \"processors\": {\n", 3, "JSON syntax error"},
        BadBoard{"NumberPastEveryType", Valid(",\n  \"cpuTimerPeriod\": 1E400"), 5,
                 "JSON number out of range: 1E400"},
        BadBoard{"UnknownTopLevelKey", Valid(",\n  \"ioapics\": []"), 5, "unknown key"},
        BadBoard{"UnknownNestedKey",
                 "{\n  \"processors\": {\n    \"list\": [\n      { \"apicId\": 0, \"bsp\": true,\n"
                 "        \"enable\": true }\n    ]\n  }\n}\n",
                 5, "unknown key"},
        BadBoard{"DuplicateKey", Valid(",\n  \"pool\": \"below4G\",\n  \"pool\": \"above4G\""), 6, "duplicate key"},
        BadBoard{"MissingProcessors", "{\n  \"pool\": \"below4G\"\n}\n", 1, "missing key \"processors\""},
        BadBoard{"NoBsp", "{\n  \"processors\": {\n    \"list\": [ { \"apicId\": 0 } ]\n  }\n}\n", 2,
                 "exactly one processor must be the BSP"},
        BadBoard{"DuplicateApicId",
                 "{\n  \"processors\": {\n    \"list\": [\n      { \"apicId\": 0, \"bsp\": true },\n"
                 "      { \"apicId\": \"0x0\" }\n    ]\n  }\n}\n",
                 5, "listed twice"},
        BadBoard{"HighApicIdWithoutX2Apic",
                 "{\n  \"processors\": {\n    \"list\": [\n      { \"apicId\": 0, \"bsp\": true },\n"
                 "      { \"apicId\": 300 }\n    ]\n  }\n}\n",
                 5, "needs \"x2apic\": true"},
        BadBoard{"TooManyProcessors",
                 "{\n  \"processors\": {\n    \"generate\": { \"sockets\": 4, \"cores\": 64, \"threads\": 8 }\n  }\n}\n", 3,
                 "more than 1024 processors"},
        BadBoard{"ApicIdsPastTheTop",
                 "{\n  \"processors\": {\n    \"generate\": { \"sockets\": 3, \"cores\": 1, \"threads\": 1,\n"
                 "      \"socketApicStride\": \"0x80000000\" }\n  }\n}\n",
                 4, "run past 0xFFFFFFFE"},
        BadBoard{"BadHex", Valid(",\n  \"cpuTimerPeriod\": \"0xZZ\""), 5, "decimal or 0x hex"},
        BadBoard{"Negative", Valid(",\n  \"cpuTimerPeriod\": -1"), 5, "non-negative integer"},
        BadBoard{"OutOfRange", Valid(",\n  \"ioApics\": [\n    { \"address\": \"0xFEC00000\", \"id\": 256 }\n  ]"), 6,
                 "out of range"},
        BadBoard{"IoApicIdPastFourBits", Valid(",\n  \"ioApics\": [\n    { \"address\": \"0xFEC00000\", \"id\": 16 }\n  ]"),
                 6, "\"/ioApics/0/id\": I/O APIC ID 16 does not fit the four ID bits the driver reads (0 to 15)"},
        BadBoard{"ForeignSuperIoWithAName", Valid(",\n  \"superIo\": [\n    { \"record\": false, \"aslName\": \"UAR1\" }\n  ]"),
                 6, "\"/superIo/0/aslName\": another driver's instance (\"record\": false) has no record to hold it"},
        BadBoard{"IoApicOutsideWindow", Valid(",\n  \"ioApics\": [\n    { \"address\": \"0xFED00000\", \"id\": 1 }\n  ]"),
                 6, "4 KiB boundary"},
        BadBoard{"RoutingPins", Valid(",\n  \"pci\": {\n    \"routing\": [\n      { \"bus\": 0, \"device\": 1, \"pins\": [] }\n    ]\n  }"),
                 7, "four pins"},
        BadBoard{"BridgeWithoutBuses",
                 Valid(",\n  \"pci\": {\n    \"devices\": [\n      { \"bus\": 0, \"device\": 1, \"classCode\": \"0x060400\" }\n    ]\n  }"),
                 7, "needs \"bridge\""},
        BadBoard{"IoApicIdTwice",
                 Valid(",\n  \"ioApics\": [\n    { \"address\": \"0xFEC00000\", \"id\": 8 },\n"
                       "    { \"address\": \"0xFEC01000\", \"id\": 8 }\n  ]"),
                 7, "\"/ioApics/1/id\": two I/O APICs with ID 8"},
        BadBoard{"RoutingToNoIoApic",
                 Valid(",\n  \"ioApics\": [ { \"address\": \"0xFEC00000\", \"id\": 8 } ],\n  \"pci\": {\n"
                       "    \"routing\": [\n      { \"bus\": 0, \"device\": 1,\n"
                       "        \"pins\": [ [16, 8], [17, 9], null, null ] }\n    ]\n  }"),
                 9, "\"/pci/routing/0/pins/1/1\": no I/O APIC has ID 9"},
        BadBoard{"RoutingPastTheLastInput",
                 Valid(",\n  \"ioApics\": [ { \"address\": \"0xFEC00000\", \"id\": 8, \"maxRedirEntry\": 23 } ],\n"
                       "  \"pci\": {\n    \"routing\": [\n      { \"bus\": 0, \"device\": 1,\n"
                       "        \"pins\": [ [23, 8], [24, 8], null, null ] }\n    ]\n  }"),
                 9, "input 24 is past the last input (23) of the I/O APIC with ID 8"},
        BadBoard{"RootBridgesOverlap",
                 Valid(",\n  \"pci\": {\n    \"rootBridges\": [\n      { \"buses\": [0, \"0x7F\"] },\n"
                       "      { \"buses\": [\"0x70\", \"0xFF\"] }\n    ]\n  }"),
                 8, "buses 112 to 255 overlap those of root bridge 0"},
        BadBoard{"SecondaryBusTwice",
                 Valid(",\n  \"pci\": {\n    \"devices\": [\n"
                       "      { \"bus\": 0, \"device\": 1, \"classCode\": \"0x060400\", \"bridge\": { \"primary\": 0, \"secondary\": 1 } },\n"
                       "      { \"bus\": 0, \"device\": 2, \"classCode\": \"0x060400\", \"bridge\": { \"primary\": 0, \"secondary\": 1 } }\n"
                       "    ]\n  }"),
                 8, "bus 1 is already the secondary bus of the bridge at bus 0 device 1 function 0"},
        BadBoard{"SecondaryBusIsARootBus",
                 Valid(",\n  \"pci\": {\n    \"rootBridges\": [ { \"buses\": [0, \"0x7F\"] }, { \"buses\": [\"0x80\", \"0xFF\"] } ],\n"
                       "    \"devices\": [\n"
                       "      { \"bus\": 0, \"device\": 1, \"classCode\": \"0x060400\", \"bridge\": { \"primary\": 0, \"secondary\": \"0x80\" } }\n"
                       "    ]\n  }"),
                 8, "bus 128 is already the root bus of root bridge 1"},
        BadBoard{"SetupOfSizeZero", Valid(",\n  \"variables\": {\n    \"Setup\": { \"size\": 0 }\n  }"), 6,
                 "\"/variables/Setup/size\": a variable holds at least one byte"},
        BadBoard{"ScalarOfSizeZero", Valid(",\n  \"variables\": {\n    \"IsaIrqMask\": { \"value\": 1, \"size\": 0 }\n  }"), 6,
                 "a variable holds at least one byte"},
        BadBoard{"UnknownVariable", Valid(",\n  \"variables\": {\n    \"SetUp\": {}\n  }"), 6, "unknown variable"},
        BadBoard{"UnknownField", Valid(",\n  \"variables\": {\n    \"Setup\": { \"fields\": {\n      \"SuspendMod\": 1 } }\n  }"), 7,
                 "unknown field"},
        BadBoard{"FieldOutsideShortVariable",
                 Valid(",\n  \"variables\": {\n    \"Setup\": { \"size\": 30,\n      \"fields\": { \"SuspendMode\": 1 } }\n  }"), 7,
                 "outside the 30-byte variable"},
        BadBoard{"FieldTooWide", Valid(",\n  \"variables\": {\n    \"Setup\": { \"fields\": { \"SleepStatesOff\": 256 } }\n  }"), 6,
                 "out of range"},
        BadBoard{"LegacyRegionPastTheSegment", Valid(",\n  \"legacyRegion\": { \"free\": 65552 }"), 5,
                 "\"/legacyRegion/free\": the free area is a multiple of 16 bytes from 0 to 65536"},
        BadBoard{"LegacyRegionNotInParagraphs", Valid(",\n  \"legacyRegion\": { \"free\": 100 }"), 5,
                 "a multiple of 16 bytes"},
        BadBoard{"LegacyRegionUnknownKey", Valid(",\n  \"legacyRegion\": { \"size\": 64 }"), 5, "unknown key"},
        BadBoard{"LaterStatusCode", Valid(",\n  \"protocols\": { \"statusCode\": \"later\" }"), 5, "present or absent"},
        BadBoard{"MissingDsdt", Valid(",\n  \"dsdt\": \"NoSuchFile.aml\""), 5, "cannot read"},
        BadBoard{"DsdtIsADirectory", Valid(",\n  \"dsdt\": \"/\""), 5, "cannot read /: is a directory"},
        BadBoard{"EndlessDsdt", Valid(",\n  \"dsdt\": \"/dev/zero\""), 5, "cannot read /dev/zero: is larger than 64 MiB"},
        // The document itself is the first level.
        BadBoard{"NestedToTheBound", Valid(",\n  \"name\": " + std::string(63, '[') + std::string(63, ']')), 5,
                 "\"/name\": expected a string"},
        BadBoard{"NestedPastTheBound", Valid(",\n  \"name\":\n" + std::string(50000, '[') + std::string(50000, ']')), 6,
                 "JSON nested deeper than 64 levels"},
        BadBoard{"UnknownOscControl",
                 Valid(",\n  \"pci\": {\n    \"rootBridges\": [\n      { \"buses\": [0, 255],\n        \"osc\": [\"aer\", \"hotplug\"] }\n    ]\n  }"),
                 8, "unknown _OSC control (expected one of: nativeHotPlug, shpcHotPlug, pme, aer, pcieCapability, ltr, dpc)"},
        BadBoard{"TooManyRootBridges",
                 Valid(",\n  \"pci\": {\n    \"rootBridges\": [\n" + [] {
                   std::string Bridges;
                   // The separator goes in front of each bridge but the first, since a trailing
                   // comma would be a syntax error and hide the case under test.
                   for (int I = 0; I < 257; I++) Bridges += std::string(I ? ",\n" : "") + "      { \"buses\": null }";
                   return Bridges;
                 }() + "\n    ]\n  }"),
                 263, "more than 256 root bridges"}),
    [](const ::testing::TestParamInfo<BadBoard> &Info) { return std::string(Info.param.Name); });

TEST(DefaultBoard, IsATwoSocketServerWithAGapBetweenSockets) {
  Board B = DefaultBoard();
  // The size is asserted before the list is indexed, because an index past the end would be
  // undefined behaviour instead of a failed test.
  ASSERT_EQ(B.Processors.size(), 32u);
  EXPECT_EQ(B.Processors[0].ApicId, 0u);
  EXPECT_TRUE(B.Processors[0].Bsp);
  EXPECT_EQ(B.Processors[15].ApicId, 15u);
  // The first socket ends at ID 15 and the second starts at 0x40, so IDs 0x10 to 0x3F belong to no
  // processor.
  EXPECT_EQ(B.Processors[16].ApicId, 0x40u);
  EXPECT_EQ(B.Processors[16].Package, 1u);
  EXPECT_EQ(B.Msr35, (8u << 16) | 16u);
  // The top byte repeats the processor's APIC ID, here 0x41, one past the 0x40 of processor 16.
  // The next byte is 16, the same number as the low half of Msr35 above.
  EXPECT_EQ(B.Processors[17].Cpuid.Ebx, (0x41u << 24) | (16u << 16) | 0x0800u);
  ASSERT_EQ(B.IoApics.size(), 3u);
  EXPECT_EQ(B.IoApics[0].Address, 0xFEC00000u);
  ASSERT_EQ(B.RootBridges.size(), 2u);
  EXPECT_EQ(B.RootBridges[1].BusMin, 0x80);
  EXPECT_EQ(B.SuperIo.size(), 4u);
  // 36 bytes is the length of an ACPI table header. Asserting it first keeps the signature
  // comparison inside the data.
  ASSERT_GE(B.Dsdt.size(), 36u);
  EXPECT_EQ(std::memcmp(B.Dsdt.data(), "DSDT", 4), 0);
  // The Super I/O driver's status follows the devices' bits: UAR1 0, UAR2 1, LPT0 3, PS2K 10.
  EXPECT_EQ(B.Variables.at("SIO_DEV_STATUS_VAR").Data, (std::vector<uint8_t>{0x0B, 0x04}));
  EXPECT_EQ(B.Variables.at("Setup").Data.at(35), 1);
  EXPECT_EQ(B.Variables.at("IntelSetup").Data.size(), 5764u);
  // The firmware ID is optional, so its presence has to be settled before it is dereferenced.
  ASSERT_TRUE(B.FirmwareId);
  EXPECT_EQ(B.FirmwareId->OemId, "QUOKKA");
}

TEST(FirmwareId, SectionDataIsTheSubtypeGuidThenTheRecord) {
  FirmwareIdDesc Desc;
  Desc.OemId = "ZOVSRV";
  Desc.OemTableId = "RX4-7C21";
  // The extra subtype yields a section of its own ahead of the record, which is why the record is
  // looked for at index 1 below.
  Desc.OtherSubtypes.push_back(gFirmwareIdGuid);
  std::vector<FirmwareSection> Sections = FirmwareIdSections(Desc);
  ASSERT_EQ(Sections.size(), 2u);
  EXPECT_EQ(std::memcmp(Sections[0].Data.data(), &gFirmwareIdGuid, 16), 0);
  const std::vector<uint8_t> &Data = Sections[1].Data;
  ASSERT_EQ(Data.size(), 16 + FirmwareIdRecordSize);
  EXPECT_EQ(std::memcmp(Data.data(), &gFirmwareIdSectionGuid, 16), 0);
  // The 16 bytes are 4 for "$FID", 3 binary ones, 8 for the table ID and a closing zero. The
  // hyphen of RX4-7C21 has become an underscore here, while the copy at offset 75 keeps it. memcmp
  // is needed because a string comparison would stop at the embedded zero.
  EXPECT_EQ(std::memcmp(Data.data() + 16, "$FID\x04\x78\x00RX4_7C21\0", 16), 0);
  EXPECT_EQ(Data[16 + 51], 0xFF);
  EXPECT_EQ(Data[16 + 52], 0xFF);
  // Offsets 69 and 75 count from the start of the section, GUID included, so in the record they
  // are 53 and 59. The OEM ID follows the two 0xFF bytes directly, and its six characters end
  // where the table ID begins.
  EXPECT_EQ(std::memcmp(Data.data() + 69, "ZOVSRV", 6), 0);
  EXPECT_EQ(std::memcmp(Data.data() + 75, "RX4-7C21", 8), 0);
}

TEST(CpuTimer, PeriodZeroIsATimerOfUnknownRate) {
  // Zero is a legal period and must come through unchanged, unlike a variable size of zero, which
  // is refused.
  EXPECT_EQ(ParseBoard(Valid(",\n  \"cpuTimerPeriod\": 0"), "t.json").CpuTimerPeriod, 0u);
}

TEST(BoardLegacyRegion, FreeAreaFromTheBoardOrTheDefault) {
  // 0x10000 is 65536, the largest size accepted, and 0 in the next check is the smallest. An
  // object without the key gives the default of 0x2000.
  EXPECT_EQ(ParseBoard(Valid(",\n  \"legacyRegion\": { \"free\": \"0x10000\" }"), "t.json").LegacyRegionFree, 0x10000u);
  EXPECT_EQ(ParseBoard(Valid(",\n  \"legacyRegion\": { \"free\": 0 }"), "t.json").LegacyRegionFree, 0u);
  EXPECT_EQ(ParseBoard(Valid(",\n  \"legacyRegion\": {}"), "t.json").LegacyRegionFree, 0x2000u);
}

// A bare number keeps the variable's usual width, two bytes for IsaIrqMask, stored low byte first:
// 0xFEFB becomes FB FE. An explicit size of 4 widens the value 1 with zero bytes, and null removes
// the variable from the board altogether.
TEST(Variables, ScalarAndShortForms) {
  Board B = ParseBoard(Valid(",\n  \"variables\": {\n    \"IsaIrqMask\": \"0xFEFB\",\n"
                             "    \"SIO_DEV_STATUS_VAR\": { \"value\": 1, \"size\": 4 },\n"
                             "    \"Setup\": { \"size\": 30 },\n    \"IntelSetup\": null\n  }"),
                       "v.json");
  EXPECT_EQ(B.Variables.at("IsaIrqMask").Data, (std::vector<uint8_t>{0xFB, 0xFE}));
  EXPECT_EQ(B.Variables.at("SIO_DEV_STATUS_VAR").Data, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(B.Variables.at("Setup").Data.size(), 30u);
  // Uses count because at() would throw for a name that is absent.
  EXPECT_EQ(B.Variables.count("IntelSetup"), 0u);
}

// The facts that a board file must still show after loading. A change to one of the listed files
// has to be matched here.
struct TestBoard {
  const char *File;
  size_t Processors;
  bool X2Apic;
  size_t IoApics;
  Presence LegacyBios;
};

void PrintTo(const TestBoard &Case, std::ostream *Out) { *Out << Case.File; }

class TestBoards : public ::testing::TestWithParam<TestBoard> {};

TEST_P(TestBoards, Load) {
  const TestBoard &Case = GetParam();
  Board B = LoadBoard(std::string(ACPI_BOARDS_DIR) + "/Test/" + Case.File);
  EXPECT_EQ(B.Processors.size(), Case.Processors);
  EXPECT_EQ(B.X2Apic, Case.X2Apic);
  EXPECT_EQ(B.IoApics.size(), Case.IoApics);
  EXPECT_EQ(B.Protocols.LegacyBios, Case.LegacyBios);
  // Holds for boards that leave their DSDT to the generator. The table is generated again from the
  // loaded board, so generation must give the same bytes for the same board.
  EXPECT_EQ(B.Dsdt, GenerateDsdt(B));
}

INSTANTIATE_TEST_SUITE_P(Boards, TestBoards,
                         ::testing::Values(TestBoard{"XapicSingleSocket.json", 8, false, 1, Presence::Present},
                                           TestBoard{"X2ApicHighIds.json", 5, true, 1, Presence::Present},
                                           TestBoard{"DisabledProcessors.json", 8, false, 1, Presence::Present},
                                           TestBoard{"IoApicIdsAgainstAddresses.json", 2, false, 2, Presence::Present},
                                           TestBoard{"NoLegacyBios.json", 2, false, 1, Presence::Absent}));

TEST(BoardFiles, UnreadableBoardFilesAreRefusedWithTheCause) {
  struct Case {
    std::string Path;
    const char *Message;
  } Cases[] = {
      {"/nonexistent/board.json", "/nonexistent/board.json:1: cannot read the board file: No such file or directory"},
      {ACPI_BOARDS_DIR, ":1: cannot read the board file: is a directory"},
      {"/dev/zero", "/dev/zero:1: cannot read the board file: is larger than 4 MiB"},
  };
  // /dev/zero has no end, so that case finishes only if reading stops at the size limit.
  for (const Case &C : Cases) {
    try {
      LoadBoard(C.Path);
      // Records the failure and goes on, so one accepted path does not hide the remaining ones.
      ADD_FAILURE() << C.Path << " accepted";
    } catch (const BoardError &E) {
      EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << E.what();
    }
  }
}

// iasl is never run on what is not a plain file: it would read a device without end.
TEST(BoardFiles, AnAslDsdtMustBeAPlainFile) {
  // The process ID in the name keeps test runs at the same time out of each other's directory.
  std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("board-asl-" + std::to_string(::getpid()));
  // Creates the parent along with dir.asl, so it has to come before the link that is placed in the
  // same parent.
  std::filesystem::create_directories(Dir / "dir.asl");
  // The name ends in .asl like a source file, but the link leads to a device. The check has to
  // look at the target, not at the name or the link.
  std::filesystem::create_symlink("/dev/zero", Dir / "zero.asl");
  for (const char *Name : {"dir.asl", "zero.asl"}) {
    try {
      // The third argument is the directory against which the relative "dsdt" name is resolved.
      ParseBoard(Valid(",\n  \"dsdt\": \"" + std::string(Name) + "\""), "asl.json", Dir.string());
      ADD_FAILURE() << Name << " accepted";
    } catch (const BoardError &E) {
      EXPECT_NE(std::string(E.what()).find(Name), std::string::npos) << E.what();
      // The two names must fail for different reasons, so a general read error would not pass.
      EXPECT_NE(std::string(E.what()).find(std::string(Name) == "dir.asl" ? ": is a directory" : ": is not a regular file"),
                std::string::npos)
          << E.what();
    }
  }
  // Removes the link itself and leaves its target alone. A wrongly accepted file does not skip
  // this step, as ADD_FAILURE does not leave the test.
  std::filesystem::remove_all(Dir);
}

TEST(BoardFiles, AslDsdtIsCompiledRelativeToTheBoard) {
  // The path climbs out of the Test directory, so it is found only when resolved from the
  // directory passed in. Compiling that source must give the same bytes as the default board's
  // DSDT.
  Board B = ParseBoard(Valid(",\n  \"dsdt\": \"../Default/Dsdt.asl\""), "asl.json", std::string(ACPI_BOARDS_DIR) + "/Test");
  EXPECT_EQ(B.Dsdt, DefaultBoard().Dsdt);
}

}  // namespace
}  // namespace host
