// What every board publishes, under several setups, passes every check, read as an operating
// system reads it: after ExitBootServices.
#include <OsView/MachineView.h>

#include <Host/Board/Board.h>
#include <Host/Machine.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// One way of running a board: Settings are applied before the boot, Signals is handed to
// ReadyToBoot after it, and Name ends the test's name, so it must differ from the other setups'
// names.
struct Setup {
  const char *Name;
  std::vector<std::pair<std::string, std::string>> Settings;
  unsigned Signals;
};

const Setup kSetups[] = {
    {"AsGiven", {}, 1},
    {"X2ApicMode", {{"IntelSetup.X2ApicMode", "1"}}, 1},
    {"SuspendMode1", {{"Setup.SuspendMode", "1"}}, 1},
    {"SleepStatesOff", {{"Setup.SleepStatesOff", "1"}}, 1},
    {"OneIsaIrq", {{"IsaIrqMask", "0x0001"}}, 1},
    {"SioStatus", {{"SIO_DEV_STATUS_VAR", "0x4C0F"}}, 1},
    {"SecondReadyToBoot", {}, 2},
};

std::vector<std::pair<fs::path, const Setup *>> Cases() {
  std::vector<std::pair<fs::path, const Setup *>> All;
  std::vector<fs::path> Boards;
  for (const fs::directory_entry &E : fs::recursive_directory_iterator(BOARD_DIR))
    if (E.path().extension() == ".json") Boards.push_back(E.path());
  // Directory iteration has no specified order; sorting keeps the order of the tests the same from
  // run to run.
  std::sort(Boards.begin(), Boards.end());
  for (const fs::path &Board : Boards)
    for (const Setup &S : kSetups) All.push_back({Board, &S});
  return All;
}

class EveryBoard : public ::testing::TestWithParam<std::pair<fs::path, const Setup *>> {};

TEST_P(EveryBoard, PublishesTablesThatPassEveryCheck) {
  const auto &[Board, S] = GetParam();
  host::Machine Machine(host::LoadBoard(Board.string()));
  for (const auto &[Name, Value] : S->Settings) Machine.ApplySetting(Name, Value);
  ASSERT_EQ(Machine.Boot(), EFI_SUCCESS);
  Machine.ReadyToBoot(S->Signals);
  ASSERT_EQ(Machine.platform().ExitBootServices(), EFI_SUCCESS);
  osview::Inspection Result = osview::InspectMachine(Machine);
  // The findings are joined into one text so that a failure prints each of them, not just their
  // number.
  std::string Text;
  for (const osview::Finding &F : Result.All) Text += osview::FormatFinding(F) + "\n";
  EXPECT_EQ(Text, "");
  EXPECT_TRUE(Machine.platform().Violations().empty());
}

// Names a test after its board and setup. The path relative to BOARD_DIR keeps equal file names in
// different directories apart, and what is not a letter or digit becomes '_', since gtest accepts
// nothing else: "a/b-1.json" under AsGiven gives "a_b_1_AsGiven".
std::string Named(const ::testing::TestParamInfo<std::pair<fs::path, const Setup *>> &Info) {
  std::string Name = fs::relative(Info.param.first, BOARD_DIR).replace_extension().string() + "_" + Info.param.second->Name;
  for (char &C : Name)
    if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
  return Name;
}

INSTANTIATE_TEST_SUITE_P(Boards, EveryBoard, ::testing::ValuesIn(Cases()), Named);

}  // namespace
