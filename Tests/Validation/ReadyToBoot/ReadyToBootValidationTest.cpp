// acpisim boots the default board with each setting, then acpixtract and acpiexec read what the
// operating system would find: the patched DSDT names, the hidden sleep states and _PRS
// objects, the FACS Hardware Signature and the FADT boot flags.
#include <ExternalTools.h>
#include <TableBytes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using foundation::CommandResult;
using foundation::Quote;
using foundation::ReadBytes;
using foundation::RunCommand;
using testsupport::ByteSum;

// The _PRS object of each of these is evaluated, and their number is also the count of hidden
// names expected in the DSDT.
const char *const SuperIoDevices[] = {"UAR1", "UAR2", "LPT0", "PS2K"};

// The rows below fill this by position, so a field that is moved or inserted shifts the meaning of
// every row.
struct Case {
  const char *Name;
  std::vector<std::string> Args;
  // Expected values of \SS1_, \SS3_ and \SS4_. The matching \_S1_, \_S3_ and \_S4_ must exist
  // exactly where the value is 1.
  uint64_t Ss1, Ss3, Ss4;
  // Expected value of \IOST: the SIO_DEV_STATUS_VAR the case sets, or 0 when the variable is
  // unset.
  uint64_t Iost;
  // True when the _PRS of every device in SuperIoDevices must be gone and XPRS stand in its place.
  bool PrsHidden;
  uint16_t BootArch;  // IAPC_BOOT_ARCH of both FADTs
  unsigned Signals = 1;  // ReadyToBoot signals, as --ready-to-boot says
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case &C, std::ostream *Out) { *Out << C.Name; }

// The default board's Setup: SuspendMode 1, SioPrsUpdate 1, HibernateEnable 0.
const Case Cases[] = {
    {"NoSetup", {"--unset", "Setup", "--set", "SIO_DEV_STATUS_VAR=0x040B"}, 0, 0, 0, 0x040B, false, 3},
    {"SleepStatesOff",
     {"--set", "Setup.SleepStatesOff=1", "--set", "Setup.SuspendMode=2", "--set", "Setup.HibernateEnable=1", "--set",
      "SIO_DEV_STATUS_VAR=0x040B"},
     0, 0, 0, 0x040B, true, 3},
    {"SuspendMode0", {"--set", "Setup.SuspendMode=0", "--set", "SIO_DEV_STATUS_VAR=0x4C0F"}, 0, 0, 0, 0x4C0F, true, 3},
    {"SuspendMode1", {"--set", "Setup.SuspendMode=1", "--set", "SIO_DEV_STATUS_VAR=0x4C0F"}, 1, 0, 0, 0x4C0F, true, 3},
    {"SuspendMode2", {"--set", "Setup.SuspendMode=2", "--set", "SIO_DEV_STATUS_VAR=0x4C0F"}, 1, 1, 0, 0x4C0F, true, 3},
    {"SuspendMode0x0102", {"--set", "Setup.SuspendMode=0x0102", "--set", "SIO_DEV_STATUS_VAR=0x4C0F"}, 0, 0, 0,
     0x4C0F, true, 3},
    {"HibernateEnable0",
     {"--set", "Setup.SuspendMode=2", "--set", "Setup.HibernateEnable=0", "--set", "SIO_DEV_STATUS_VAR=0x0001"}, 1, 1,
     0, 0x0001, true, 1},
    {"HibernateEnable1",
     {"--set", "Setup.SuspendMode=2", "--set", "Setup.HibernateEnable=1", "--set", "SIO_DEV_STATUS_VAR=0x4000"}, 1, 1,
     1, 0x4000, true, 2},
    {"SioPrsUpdate0", {"--set", "Setup.SioPrsUpdate=0", "--set", "SIO_DEV_STATUS_VAR=0x0000"}, 1, 0, 0, 0, false, 0},
    {"SioPrsUpdate1", {"--set", "Setup.SioPrsUpdate=1", "--set", "SIO_DEV_STATUS_VAR=0x00F0"}, 1, 0, 0, 0x00F0, true,
     0},
    {"NoSioStatus", {"--unset", "SIO_DEV_STATUS_VAR"}, 1, 0, 0, 0, true, 0},
    {"SioStatusAll", {"--set", "SIO_DEV_STATUS_VAR=0xFFFF"}, 1, 0, 0, 0xFFFF, true, 3},
    {"SecondReadyToBoot",
     {"--ready-to-boot", "2", "--set", "Setup.SuspendMode=2", "--set", "Setup.HibernateEnable=1", "--set",
      "SIO_DEV_STATUS_VAR=0x040B"},
     1, 1, 1, 0x040B, true, 3, 2},
};

uint32_t Le32(const Bytes &Data, size_t Offset) {
  // The caller must make sure that four bytes exist at Offset. The last byte is widened before its
  // shift because 0x80 or more, shifted by 24, does not fit a signed int.
  return Data[Offset] | Data[Offset + 1] << 8 | Data[Offset + 2] << 16 | uint32_t(Data[Offset + 3]) << 24;
}

// What acpiexec answered for each evaluated path: the integer, "present" for other objects, or
// nothing when the object does not exist.
std::map<std::string, std::optional<std::string>> Evaluations(const std::string &Output) {
  // A path that the output never mentions gets no entry. Reading it with operator[] then gives
  // nullopt, the same as a failed evaluation.
  std::map<std::string, std::optional<std::string>> Answers;
  std::regex Evaluating(R"(Evaluating (\\\S+))");
  std::regex Integer(R"(\[Integer\] = ([0-9A-F]+))");
  std::regex Failed(R"(Evaluation of \S+ failed)");
  // The answer follows on later lines than the path, so the path is remembered until the next
  // "Evaluating" line.
  std::string Current;
  std::istringstream Lines(Output);
  for (std::string Line; std::getline(Lines, Line);) {
    std::smatch Match;
    if (std::regex_search(Line, Match, Evaluating)) {
      Current = Match[1];
      // Provisional: an integer or a failure on a later line replaces it, and any other kind of
      // object leaves it.
      Answers[Current] = "present";
    } else if (!Current.empty() && std::regex_search(Line, Match, Integer) && Answers[Current] == "present") {
      // Only the first integer counts, since the entry is no longer "present" afterwards. A
      // package is thus represented by its first element, as \XS3_ is by 5.
      Answers[Current] = Match[1].str();
    } else if (!Current.empty() && std::regex_search(Line, Failed)) {
      Answers[Current] = std::nullopt;
    }
  }
  return Answers;
}

std::string Hex16(uint64_t Value) {
  // Sixteen digits and the terminator. The text must match acpiexec's digit for digit: 0x040B
  // becomes 000000000000040B.
  char Text[17];
  std::snprintf(Text, sizeof(Text), "%016llX", static_cast<unsigned long long>(Value));
  return Text;
}

// Each case works in its own directory Dir, which BootAndExtract fills and Tables searches, so
// Tables finds nothing before BootAndExtract has run.
class ReadyToBootValidation : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // A missing tool fails the test instead of skipping it.
    ASSERT_STRNE(ACPIXTRACT, "") << "acpixtract is not installed (Debian package acpica-tools)";
    ASSERT_STRNE(ACPIEXEC, "") << "acpiexec is not installed (Debian package acpica-tools)";
    Dir = fs::temp_directory_path() / ("acpisim-r2b-" + std::to_string(::getpid()) + "-" + GetParam().Name);
    // Process IDs are reused, and .dat files left by an earlier run would be counted among this
    // case's tables.
    fs::remove_all(Dir);
    fs::create_directories(Dir / "dump");
  }
  void TearDown() override {
    // After a failure the dump and the extracted tables stay behind for inspection.
    if (!HasFailure()) fs::remove_all(Dir);
  }
  // Boots with the case's settings and extracts every table.
  void BootAndExtract() {
    std::string Command = Quote(ACPISIM) + " boot";
    for (const std::string &Arg : GetParam().Args) Command += " " + Quote(Arg);
    // The command runs inside Dir, so "dump" is the subdirectory that SetUp made.
    CommandResult Booted = RunCommand(Command + " --out dump", Dir);
    ASSERT_EQ(Booted.Status, 0) << Booted.Out << Booted.Err;
    // acpixtract writes one .dat file per table into its working directory, so the tables land in
    // Dir beside the dump directory.
    CommandResult Extracted = RunCommand(Quote(ACPIXTRACT) + " -a dump/acpidump.txt", Dir);
    ASSERT_EQ(Extracted.Status, 0) << Extracted.Out << Extracted.Err;
  }
  // File names start with the signature in lower case, and an empty prefix matches every table.
  // The search does not descend into the dump directory, and the order of the result is
  // unspecified.
  std::vector<fs::path> Tables(const std::string &Prefix) {
    std::vector<fs::path> Found;
    for (const auto &Entry : fs::directory_iterator(Dir))
      if (Entry.path().extension() == ".dat" && Entry.path().filename().string().rfind(Prefix, 0) == 0)
        Found.push_back(Entry.path());
    return Found;
  }

  // Every table the operating system reads sums to zero, however often ReadyToBoot ran.
  void ExpectEveryTableValid() {
    for (const fs::path &Path : Tables("")) {
      Bytes Table = ReadBytes(Path);
      std::string Name = Path.stem().string();
      if (Name.rfind("rsdp", 0) == 0) {
        ASSERT_GE(Table.size(), 36u) << Name;
        // The RSDP has two checksums: one over the 20 bytes of ACPI 1.0 and one over the whole
        // 36-byte structure.
        EXPECT_EQ(ByteSum(Table.data(), 20), 0) << Name;
        EXPECT_EQ(ByteSum(Table.data(), 36), 0) << Name;
      } else if (Name.rfind("facs", 0) != 0) {
        // The FACS is left out because it has no checksum. 36 bytes is the common table header,
        // which must be there before its Length at offset 4 is read.
        ASSERT_GE(Table.size(), 36u) << Name;
        EXPECT_EQ(Le32(Table, 4), Table.size()) << Name;
        EXPECT_EQ(ByteSum(Table.data(), Table.size()), 0) << Name;
      }
    }
  }

  fs::path Dir;
};

TEST_P(ReadyToBootValidation, TheOperatingSystemSeesTheSettings) {
  const Case &Expected = GetParam();
  // A fatal failure inside the helper only returns from the helper; without this wrapper the test
  // would go on with missing files.
  ASSERT_NO_FATAL_FAILURE(BootAndExtract());
  ASSERT_EQ(Tables("dsdt").size(), 1u);
  Bytes Dsdt = ReadBytes(Dir / "dsdt.dat");

  // All paths go into one batch, so a single acpiexec run loads the DSDT and answers everything.
  std::string Script;
  for (const char *Name : {"\\SS1_", "\\SS2_", "\\SS3_", "\\SS4_", "\\IOST", "\\TOPM", "\\_S1_", "\\_S3_", "\\_S4_",
                           "\\_S5_"})
    Script += std::string("evaluate ") + Name + "; ";
  for (const char *Device : SuperIoDevices) Script += std::string("evaluate \\_SB.PCI0.LPC0.") + Device + "._PRS; ";
  CommandResult Ran = RunCommand(Quote(ACPIEXEC) + " -dt -b " + Quote(Script) + " dsdt.dat", Dir);
  std::string Output = Ran.Out + Ran.Err;
  ASSERT_EQ(Ran.Status, 0) << Output;
  // A renamed object that clashes with an existing name shows up as this message, so the exit
  // status alone is not relied on.
  EXPECT_EQ(Output.find("Failure creating named object"), std::string::npos) << Output;
  auto Answers = Evaluations(Output);
  EXPECT_EQ(Answers["\\SS1_"], Hex16(Expected.Ss1));
  EXPECT_EQ(Answers["\\SS2_"], Hex16(0));
  EXPECT_EQ(Answers["\\SS3_"], Hex16(Expected.Ss3));
  EXPECT_EQ(Answers["\\SS4_"], Hex16(Expected.Ss4));
  EXPECT_EQ(Answers["\\IOST"], Hex16(Expected.Iost));
  EXPECT_EQ(Answers["\\TOPM"], Hex16(0));
  // For example, SuspendMode 2 without hibernation keeps \_S1_ and \_S3_ and hides \_S4_.
  EXPECT_EQ(Answers["\\_S1_"].has_value(), Expected.Ss1 == 1);
  EXPECT_EQ(Answers["\\_S3_"].has_value(), Expected.Ss3 == 1);
  EXPECT_EQ(Answers["\\_S4_"].has_value(), Expected.Ss4 == 1);
  // Soft off stays available in every case, even with SleepStatesOff set.
  EXPECT_TRUE(Answers["\\_S5_"].has_value());
  for (const char *Device : SuperIoDevices)
    EXPECT_EQ(Answers[std::string("\\_SB.PCI0.LPC0.") + Device + "._PRS"].has_value(), !Expected.PrsHidden) << Device;

  size_t HiddenPrs = 0;
  // The comparison binds tighter than +=, so each match adds 1. Counting in the raw bytes also
  // catches a rename outside the four devices, which evaluating their paths would not show.
  for (size_t I = 0; I + 4 <= Dsdt.size(); I++) HiddenPrs += std::string(Dsdt.begin() + I, Dsdt.begin() + I + 4) == "XPRS";
  EXPECT_EQ(HiddenPrs, Expected.PrsHidden ? std::size(SuperIoDevices) : 0u);
  // Whatever the number of signals, the Hardware Signature is the checksum of the DSDT read.
  const uint32_t Signature = Dsdt[9];
  std::vector<fs::path> Facs = Tables("facs");
  ASSERT_FALSE(Facs.empty());
  // Offset 8 of the FACS is the Hardware Signature and offset 9 of the DSDT its checksum byte, so
  // the expected value never exceeds 0xFF.
  for (const fs::path &Path : Facs) EXPECT_EQ(Le32(ReadBytes(Path), 8), Signature) << Path.filename();

  std::vector<fs::path> Fadts = Tables("facp");
  ASSERT_EQ(Fadts.size(), 2u);
  for (const fs::path &Path : Fadts) {
    Bytes Fadt = ReadBytes(Path);
    // IAPC_BOOT_ARCH is a little-endian 16-bit field at offset 109: the bytes 03 00 give 3.
    EXPECT_EQ(Fadt[109] | Fadt[110] << 8, Expected.BootArch) << Path.filename();
  }
  ExpectEveryTableValid();
}

// A DSDT with the shapes a byte search gets wrong (a reference to \_S3 before its declaration, a
// child device's _PRS before the device's own, a _PRS referred to before it is declared, a _PRS
// method): only the declarations are hidden, and every method still evaluates.
TEST(ReadyToBootDeclarations, OnlyDeclarationsAreHiddenAndEveryMethodEvaluates) {
  // This test has no fixture, so it makes and removes its own directory. An assertion that fails
  // on the way returns early and leaves it in place.
  fs::path Dir = fs::temp_directory_path() / ("acpisim-r2b-" + std::to_string(::getpid()) + "-shapes");
  fs::remove_all(Dir);
  fs::create_directories(Dir / "dump");
  CommandResult Booted = RunCommand(Quote(ACPISIM) + " boot --board " + Quote(BOARD_DIR "/Test/DeclarationShapes.json") +
                                        " --out dump",
                                    Dir);
  ASSERT_EQ(Booted.Status, 0) << Booted.Out << Booted.Err;
  ASSERT_EQ(RunCommand(Quote(ACPIXTRACT) + " -a dump/acpidump.txt", Dir).Status, 0);
  const std::string Lpc = "\\_SB.PCI0.LPC0.";
  // One list drives both the script and the check, so a path added here is evaluated and compared
  // without further change.
  const std::vector<std::pair<std::string, std::optional<std::string>>> Expected = {
      {"\\SLPS", Hex16(0)},  // its reference to \_S3 still resolves to nothing, without failing
      {"\\_S3_", std::nullopt},
      {"\\XS3_", Hex16(5)},  // the package keeps its bytes under the hidden name
      {"\\_S1_", Hex16(1)},
      {"\\SS3_", Hex16(0)},
      {Lpc + "PS2K._PRS", std::nullopt},
      {Lpc + "PS2K.KBC0._PRS", "present"},  // a child's own object
      {Lpc + "UAR1._PRS", std::nullopt},
      {Lpc + "UAR1.HPRS", Hex16(0)},
      {Lpc + "UAR1._CRS", "present"},
      {Lpc + "UAR2._PRS", std::nullopt},
      {Lpc + "UAR2.XPRS", "present"},
  };
  std::string Script;
  for (const auto &[Path, Answer] : Expected) Script += "evaluate " + Path + "; ";
  CommandResult Ran = RunCommand(Quote(ACPIEXEC) + " -dt -b " + Quote(Script) + " dsdt.dat", Dir);
  ASSERT_EQ(Ran.Status, 0) << Ran.Out << Ran.Err;
  auto Answers = Evaluations(Ran.Out + Ran.Err);
  for (const auto &[Path, Answer] : Expected) EXPECT_EQ(Answers[Path], Answer) << Path;
  if (!::testing::Test::HasFailure()) fs::remove_all(Dir);
}

// The case name becomes part of both the test name and the directory name, so it must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Settings, ReadyToBootValidation, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case> &Info) { return std::string(Info.param.Name); });

}  // namespace
