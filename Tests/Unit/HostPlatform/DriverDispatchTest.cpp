// Driver files in the firmware volume: the file checks a volume reader makes, the dependency
// expression evaluated against the installed protocols, and the dispatcher starting a driver
// only once the protocols its expression names are there.
#include <PlatformTestSupport.h>
#include <TableBytes.h>
#include <TinyPeImage.h>

#include <Host/Core/DependencyExpression.h>
#include <Host/Core/FirmwareFile.h>
#include <Host/Core/FirmwareVolumes.h>
#include <Host/Core/LoadedImage.h>
#include <Uefi/FirmwareFile.h>
#include <Uefi/Guids.h>

#include <functional>

namespace host::test {
namespace {

using namespace testsupport;

// Lays out one PUSH instruction: the opcode byte, then the 16 bytes of the GUID in memory order.
// The vector starts as 17 copies of the opcode, and the copy from index 1 on leaves just byte 0
// holding it.
std::vector<uint8_t> Push(const EFI_GUID &Guid) {
  std::vector<uint8_t> Code(1 + sizeof(Guid), EFI_DEP_PUSH);
  std::memcpy(&Code[1], &Guid, sizeof(Guid));
  return Code;
}

// Concatenates the parts in the order given and puts nothing between them, so a part cut short on
// purpose stays short in the result.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> Parts) {
  std::vector<uint8_t> All;
  for (const auto &P : Parts) All.insert(All.end(), P.begin(), P.end());
  return All;
}

// A driver file as a volume holds it: checksummed header, then the sections as a volume lays
// them out (the header keeps them 4-byte aligned).
std::vector<uint8_t> DriverFileBytes(const std::vector<FirmwareSection> &Sections) {
  // Reserves zeroed room for the header, so the body starts at offset 24 and File.size() already
  // counts the header when the size field is filled in.
  std::vector<uint8_t> File(sizeof(EFI_FFS_FILE_HEADER));
  std::vector<uint8_t> Body = FileImage(Sections);
  File.insert(File.end(), Body.begin(), Body.end());
  EFI_FFS_FILE_HEADER H{};
  H.Name = gAcpiDriverFileGuid;
  H.Type = EFI_FV_FILETYPE_DRIVER;
  H.Attributes = FFS_ATTRIB_CHECKSUM;
  // The size is a 24-bit little-endian number that includes the header: a file of 0x1234 bytes
  // stores 0x34, 0x12, 0x00. It has to be set before the header is summed.
  H.Size[0] = uint8_t(File.size()), H.Size[1] = uint8_t(File.size() >> 8), H.Size[2] = uint8_t(File.size() >> 16);
  // Summed with both checksums and the state still zero.
  H.HeaderChecksum = uint8_t(0 - ByteSum(&H, sizeof(H)));
  // Covers only the bytes behind the header and makes them sum to zero modulo 256 with the
  // checksum added: a body summing to 0x30 gets 0xD0. It is stored after the header checksum is
  // taken, because that sum counts this field as zero.
  H.FileChecksum = uint8_t(0 - ByteSum(File.data() + sizeof(H), File.size() - sizeof(H)));
  // Set last for the same reason: a state written before the header sum would have been summed as
  // well.
  H.State = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
  std::memcpy(File.data(), &H, sizeof(H));
  return File;
}

// Builds a whole driver file: an optional dependency section, the PE32 image, then the name. An
// empty Dependency leaves its section out altogether, which moves the PE32 section from index 1 to
// index 0.
std::vector<uint8_t> TinyDriverFile(const std::vector<uint8_t> &Dependency) {
  std::vector<FirmwareSection> Sections;
  if (!Dependency.empty()) Sections.push_back({EFI_SECTION_DXE_DEPEX, Dependency});
  Sections.push_back({EFI_SECTION_PE32, TinyImage().Bytes()});
  // The name in little-endian UTF-16 with its two-byte terminator. The dispatch test further down
  // expects to find it in the text of a violation.
  Sections.push_back({EFI_SECTION_USER_INTERFACE, {'T', 0, 'i', 0, 'n', 0, 'y', 0, 0, 0}});
  return DriverFileBytes(Sections);
}

TEST(FirmwareFile, AWellFormedDriverFileGivesItsSections) {
  std::string Error;
  auto File = ParseFirmwareFile(TinyDriverFile(Join({Push(gBoardDataProtocolGuid), {EFI_DEP_END}})), Error);
  ASSERT_TRUE(File.has_value()) << Error;
  EXPECT_TRUE(CompareGuid(&File->Name, &gAcpiDriverFileGuid));
  EXPECT_EQ(File->Type, EFI_FV_FILETYPE_DRIVER);
  // Dependency, image and name, in the order they were added, so index 1 below is the image.
  ASSERT_EQ(File->Sections.size(), 3u);
  EXPECT_EQ(File->Sections[1].Type, EFI_SECTION_PE32);
  EXPECT_EQ(File->Sections[1].Data, TinyImage().Bytes());
}

// One way to damage a good file: Break edits the bytes in place, and Message is a piece of the
// error text that the refusal must contain.
struct BrokenFile {
  const char *Name;
  std::function<void(std::vector<uint8_t> &)> Break;
  const char *Message;
};

// GoogleTest finds this by argument lookup and prints the case name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const BrokenFile &B, std::ostream *Out) { *Out << B.Name; }

class MalformedFirmwareFile : public ::testing::TestWithParam<BrokenFile> {};

// Puts the same damaged bytes through the parser and through the platform. The error text is
// checked before the second call because both write to the same string. A refused file must leave
// nothing to dispatch, hence EFI_NOT_FOUND.
TEST_P(MalformedFirmwareFile, IsRefusedSayingWhy) {
  // No dependency section here, so the header of the PE32 section sits directly behind the file
  // header, at offset 24, where one of the cases edits it.
  std::vector<uint8_t> Bytes = TinyDriverFile({});
  GetParam().Break(Bytes);
  std::string Error;
  EXPECT_FALSE(ParseFirmwareFile(Bytes, Error).has_value());
  EXPECT_NE(Error.find(GetParam().Message), std::string::npos) << Error;
  Platform P;
  EXPECT_FALSE(P.AddFirmwareFile(Bytes, Error));
  EXPECT_EQ(P.DispatchDrivers(), EFI_NOT_FOUND);
}

// Each case aims at one check. Twenty bytes cannot hold the 24-byte header. Byte 18 is the file
// type, so flipping a bit there upsets only the header sum. Byte 200 lies in the body, so only the
// file sum is off. The appended byte makes the file one longer than its size field says.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFirmwareFile,
    ::testing::Values(
        BrokenFile{"ShorterThanAHeader", [](std::vector<uint8_t> &B) { B.resize(20); }, "shorter than"},
        BrokenFile{"HeaderChecksum", [](std::vector<uint8_t> &B) { B[18] ^= 0x01; }, "bad header checksum"},
        BrokenFile{"FileChecksum", [](std::vector<uint8_t> &B) { B[200] ^= 0x01; }, "bad file checksum"},
        BrokenFile{"SizeField", [](std::vector<uint8_t> &B) { B.push_back(0); }, "the file header gives"},
        BrokenFile{"SectionPastTheFile",
                   [](std::vector<uint8_t> &B) {
                     // Offsets 24 to 26 hold the section's 24-bit size, low byte first, so a one
                     // in the third byte is worth 0x10000.
                     B[24 + 2] = 0x01;  // the first section now claims 64 KiB more
                     // The body sum has just grown by one, so the file checksum at offset 17 drops
                     // by one to match. Otherwise the file would have a bad checksum too, and the
                     // section check might not be what refuses it. The header checksum needs no
                     // change, since it counts this field as zero.
                     B[17] = uint8_t(B[17] - 0x01);
                   },
                   "runs past the file"}),
    [](const ::testing::TestParamInfo<BrokenFile> &Info) { return std::string(Info.param.Name); });

// A dependency expression as raw opcodes, and the verdict expected when only the board data
// protocol is installed.
struct Expression {
  const char *Name;
  std::vector<uint8_t> Code;
  Dependency Expected;
};

void PrintTo(const Expression &E, std::ostream *Out) { *Out << E.Name; }

class DependencyExpression : public ::testing::TestWithParam<Expression> {};

// The board data is installed, the MP services are not.
TEST_P(DependencyExpression, EvaluatesAgainstTheInstalledProtocols) {
  // The evaluator learns about protocols only through this predicate, so the test needs no
  // Platform.
  auto Installed = [](const EFI_GUID &G) { return CompareGuid(&G, &gBoardDataProtocolGuid); };
  std::string Error;
  EXPECT_EQ(EvaluateDependency(GetParam().Code, Installed, Error), GetParam().Expected) << Error;
  // An error text must appear exactly when the expression is malformed. NotYet is an ordinary
  // answer and leaves the string empty.
  EXPECT_EQ(Error.empty(), GetParam().Expected != Dependency::Malformed);
}

// Neither constant ends in END, so a case can put AND, OR or NOT behind them. Used bare, kBoard is
// itself the case without an end.
const std::vector<uint8_t> kBoard = Push(gBoardDataProtocolGuid);
const std::vector<uint8_t> kMp = Push(gEfiMpServiceProtocolGuid);

// Operands come first and operators work on a stack. AndWaitsForBoth pushes true, then false, and
// AND leaves false, so the answer is NotYet. END must find exactly one value and be the last byte:
// two pushes without an operator, or a second END, are malformed. AND with one operand is
// malformed too, and BEFORE is refused even with a full 16-byte GUID behind it. TooDeep pushes 65
// values.
INSTANTIATE_TEST_SUITE_P(
    Cases, DependencyExpression,
    ::testing::Values(
        Expression{"InstalledProtocol", Join({kBoard, {EFI_DEP_END}}), Dependency::Satisfied},
        Expression{"MissingProtocol", Join({kMp, {EFI_DEP_END}}), Dependency::NotYet},
        Expression{"AndWaitsForBoth", Join({kBoard, kMp, {EFI_DEP_AND, EFI_DEP_END}}), Dependency::NotYet},
        Expression{"OrTakesEither", Join({kMp, kBoard, {EFI_DEP_OR, EFI_DEP_END}}), Dependency::Satisfied},
        Expression{"Not", Join({kMp, {EFI_DEP_NOT, EFI_DEP_END}}), Dependency::Satisfied},
        Expression{"TrueAndFalse", {EFI_DEP_TRUE, EFI_DEP_FALSE, EFI_DEP_AND, EFI_DEP_END}, Dependency::NotYet},
        Expression{"NoEnd", kBoard, Dependency::Malformed},
        Expression{"TruncatedGuid", {EFI_DEP_PUSH, 1, 2, 3}, Dependency::Malformed},
        Expression{"AndOfOne", Join({kBoard, {EFI_DEP_AND, EFI_DEP_END}}), Dependency::Malformed},
        Expression{"TwoResultsLeft", Join({kBoard, kMp, {EFI_DEP_END}}), Dependency::Malformed},
        Expression{"BytesAfterEnd", Join({kBoard, {EFI_DEP_END, EFI_DEP_END}}), Dependency::Malformed},
        Expression{"UnknownOpcode", {0x42, EFI_DEP_END}, Dependency::Malformed},
        Expression{"Before", Join({{EFI_DEP_BEFORE}, std::vector<uint8_t>(16), {EFI_DEP_END}}), Dependency::Malformed},
        Expression{"TooDeep", Join({std::vector<uint8_t>(65, EFI_DEP_TRUE), {EFI_DEP_END}}), Dependency::Malformed}),
    [](const ::testing::TestParamInfo<Expression> &Info) { return std::string(Info.param.Name); });

TEST(DriverDispatch, ADriverStartsOnlyOnceTheProtocolsItNamesAreInstalled) {
  Platform P;
  std::string Error;
  ASSERT_TRUE(P.AddFirmwareFile(TinyDriverFile(Join({kBoard, kMp, {EFI_DEP_AND, EFI_DEP_END}})), Error)) << Error;
  // Only the addresses matter, as interface pointers that differ from null.
  static int Board, Mp;
  P.InstallProtocol(gBoardDataProtocolGuid, &Board);
  // The board data alone gives true AND false, so the driver has to wait; the file is known, which
  // is why the answer is not EFI_NOT_FOUND.
  EXPECT_EQ(P.DispatchDrivers(), EFI_NOT_READY);
  EXPECT_FALSE(P.DriverLoaded());

  P.InstallProtocol(gEfiMpServiceProtocolGuid, &Mp);
  EXPECT_EQ(P.DispatchDrivers(), EFI_SUCCESS);
  ASSERT_TRUE(P.DriverLoaded());
  // Counting loaded-image handles shows how many images were started, which the status alone would
  // not tell.
  EXPECT_EQ(P.HandleCount(gHostLoadedImageProtocolGuid), 1u);
  EXPECT_EQ(P.DispatchDrivers(), EFI_SUCCESS) << "a started driver is not started again";
  EXPECT_EQ(P.HandleCount(gHostLoadedImageProtocolGuid), 1u);

  // The file is flash: after a power cycle the dispatcher starts it afresh.
  P.PowerCycle();
  EXPECT_FALSE(P.DriverLoaded());
  // The cycle removed both protocols but kept the file, so the same expression is unmet again.
  EXPECT_EQ(P.DispatchDrivers(), EFI_NOT_READY);
}

// The file itself is well formed and is accepted; its expression is judged only at dispatch, where
// AND finds no operands. The result is EFI_LOAD_ERROR and not EFI_NOT_READY, because no later
// protocol install could satisfy it.
TEST(DriverDispatch, AMalformedExpressionIsAViolationAndTheDriverNeverStarts) {
  Platform P;
  std::string Error;
  ASSERT_TRUE(P.AddFirmwareFile(TinyDriverFile({EFI_DEP_AND, EFI_DEP_END}), Error)) << Error;
  EXPECT_EQ(P.DispatchDrivers(), EFI_LOAD_ERROR);
  EXPECT_FALSE(P.DriverLoaded());
  EXPECT_TRUE(AnyViolationContains(P, "driver file Tiny is never started", "AND or OR"));
}

}  // namespace
}  // namespace host::test
