/*
 * Checks that WriteFilesAtomically puts a whole set of files in place or, on failure, leaves the
 * earlier set as it was. The fixture gives each test an empty directory and removes it afterwards.
 * The failure test blocks one step at a time with a directory, then compares the listing, the old
 * content and the error text.
 */
#include <Files.h>
#include <Options.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace acpisim {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process ID and test name keep test processes that run at once out of each other's directory.
    Dir = fs::temp_directory_path() / ("acpisim-files-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  fs::path Dir;
};

TEST_F(FilesTest, WritesAllFilesAndLeavesNoTemporaries) {
  // The length 2 is given because a string made from the literal alone would end at its first NUL.
  WriteFilesAtomically(Dir / "out", {{"a.txt", "alpha"}, {"b.bin", std::string("\0\1", 2)}});
  std::vector<std::string> Names;
  for (const auto &Entry : fs::directory_iterator(Dir / "out")) Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"a.txt", "b.bin"}));
  EXPECT_EQ(fs::file_size(Dir / "out" / "b.bin"), 2u);
}

// Whatever step fails, the old files stay as they were, nothing of ours is left beside them,
// and the message names the file and the real cause.
TEST_F(FilesTest, AFailedWriteLeavesTheOldSetWhole) {
  // The last two cases repeat the writer's own names for its side files; if that pattern changes,
  // they block nothing and the write succeeds.
  std::string Pid = std::to_string(::getpid());
  struct Case {
    const char *Name;
    std::string InTheWay;  // a non-empty directory under this name
  } Cases[] = {
      {"TargetIsADirectory", "b.bin"},
      {"TemporaryCannotBeCreated", "b.bin.tmp." + Pid},
      {"SecondOldFileCannotBeSetAside", "b.bin.old." + Pid},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::path Out = Dir / C.Name;
    fs::create_directories(Out);
    std::ofstream(Out / "a.txt") << "old alpha";
    if (C.InTheWay != "b.bin") std::ofstream(Out / "b.bin") << "old beta";
    // The child x keeps the directory from being empty, so neither a plain remove nor renaming a
    // file onto it clears the way.
    fs::create_directories(Out / C.InTheWay / "x");
    try {
      WriteFilesAtomically(Out, {{"a.txt", "alpha"}, {"b.bin", "beta"}});
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error &Error) {
      std::string Message = Error.what();
      EXPECT_NE(Message.find("'" + (Out / "b.bin").string() + "': "), std::string::npos) << Message;
      // "Success" is the system's text for error code 0, which would hide the cause.
      EXPECT_EQ(Message.find("Success"), std::string::npos) << Message;
    }
    std::vector<std::string> Names;
    for (const auto &Entry : fs::directory_iterator(Out)) Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    std::vector<std::string> Expected = {"a.txt", "b.bin"};
    if (C.InTheWay != "b.bin") Expected.push_back(C.InTheWay);
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Names, Expected);
    std::ifstream Alpha(Out / "a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Alpha), {}), "old alpha");
  }
}

}  // namespace
}  // namespace acpisim
