/*
 * Checks how ParseBootOptions turns command-line arguments into a BootOptions, and what it
 * refuses. Good command lines are compared field by field. Bad ones are rows of BadCase, run
 * through one parameterized test that expects a UsageError whose text holds the given piece.
 */
#include <Options.h>

#include <gtest/gtest.h>

namespace acpisim {
namespace {

TEST(BootOptions, DefaultsWithoutArguments) {
  BootOptions Options = ParseBootOptions({});
  EXPECT_FALSE(Options.BoardFile);
  EXPECT_TRUE(Options.Changes.empty());
  EXPECT_TRUE(Options.InstallFiles.empty());
  // The count is 1 when the option is absent, so 0 has to be asked for.
  EXPECT_EQ(Options.ReadyToBootCount, 1u);
  EXPECT_FALSE(Options.OutDir);
}

TEST(BootOptions, EveryOptionInBothSpellingsKeepsCommandLineOrder) {
  BootOptions Options = ParseBootOptions({"--board", "b.json", "--set", "Setup.SuspendMode=1", "--unset=IsaIrqMask",
                                          "--set=SIO_DEV_STATUS_VAR=0x4C0F", "--install", "a.aml", "--install=b.aml",
                                          "--install-late", "c.aml", "--ready-to-boot", "3", "--install-late=d.aml",
                                          "--out=dir"});
  EXPECT_EQ(Options.BoardFile, "b.json");
  // Sets and unsets land in one list in the order typed; an unset is the entry without a Value.
  ASSERT_EQ(Options.Changes.size(), 3u);
  EXPECT_EQ(Options.Changes[0].Name, "Setup.SuspendMode");
  EXPECT_EQ(Options.Changes[0].Value, "1");
  EXPECT_EQ(Options.Changes[1].Name, "IsaIrqMask");
  EXPECT_FALSE(Options.Changes[1].Value);
  EXPECT_EQ(Options.Changes[2].Name, "SIO_DEV_STATUS_VAR");
  EXPECT_EQ(Options.Changes[2].Value, "0x4C0F");  // only the first '=' splits
  // --install and --install-late fill separate lists, each in its own order, however the two are
  // mixed.
  EXPECT_EQ(Options.InstallFiles, (std::vector<std::string>{"a.aml", "b.aml"}));
  EXPECT_EQ(Options.InstallLateFiles, (std::vector<std::string>{"c.aml", "d.aml"}));
  EXPECT_EQ(Options.ReadyToBootCount, 3u);
  EXPECT_EQ(Options.OutDir, "dir");
}

TEST(BootOptions, ReadyToBootAcceptsZeroAndTheLimit) {
  EXPECT_EQ(ParseBootOptions({"--ready-to-boot", "0"}).ReadyToBootCount, 0u);
  EXPECT_EQ(ParseBootOptions({"--ready-to-boot", std::to_string(kMaxReadyToBoot)}).ReadyToBootCount, kMaxReadyToBoot);
}

struct BadCase {
  std::vector<std::string> Args;
  const char *Message;  // a piece of the one line the user sees
};

// Test listings describe the case instead of dumping its bytes.
void PrintTo(const BadCase &Case, std::ostream *Out) {
  for (const std::string &Arg : Case.Args) *Out << Arg << ' ';
}

class BadBootOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadBootOptions, RefusedWithOneClearLine) {
  try {
    // FAIL returns from the test when nothing is thrown; an exception other than UsageError passes
    // the catch and fails the test too.
    ParseBootOptions(GetParam().Args);
    FAIL() << "accepted";
  } catch (const UsageError &Error) {
    std::string Message = Error.what();
    EXPECT_NE(Message.find(GetParam().Message), std::string::npos) << Message;
    EXPECT_EQ(Message.find('\n'), std::string::npos);
  }
}

// An argument starting with two dashes is not taken as a value, so --install followed by --out
// lacks one, whereas -1 is taken and then refused as a count. 2x must fail although it starts with
// a digit. 99999999999999999999 is past the largest 64-bit number, about 1.8 * 10^19, and must be
// refused instead of wrapping into the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadBootOptions,
    ::testing::Values(BadCase{{"--frobnicate"}, "unknown option '--frobnicate'"},
                      BadCase{{"board.json"}, "unknown option 'board.json'"},
                      BadCase{{"--board"}, "--board needs a value"},
                      BadCase{{"--install", "--out", "dir"}, "--install needs a value"},
                      BadCase{{"--board", "a", "--board", "b"}, "--board given twice"},
                      BadCase{{"--set", "NoEquals"}, "--set wants NAME=VALUE"},
                      BadCase{{"--set", "=1"}, "--set wants NAME=VALUE"},
                      BadCase{{"--unset="}, "--unset needs a variable name"},
                      BadCase{{"--ready-to-boot", "-1"}, "--ready-to-boot wants a count"},
                      BadCase{{"--ready-to-boot", "2x"}, "--ready-to-boot wants a count"},
                      BadCase{{"--ready-to-boot", ""}, "--ready-to-boot wants a count"},
                      BadCase{{"--ready-to-boot", "1001"}, "--ready-to-boot wants a count"},
                      BadCase{{"--ready-to-boot", "99999999999999999999"}, "--ready-to-boot wants a count"},
                      BadCase{{"--out="}, "--out needs a directory"}));

}  // namespace
}  // namespace acpisim
