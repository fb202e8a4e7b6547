#include <SyntheticTables.h>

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
    Dir = fs::temp_directory_path() / ("acpisim-files-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  std::string Write(const std::string &Name, const std::vector<uint8_t> &Bytes) {
    std::ofstream(Dir / Name, std::ios::binary).write(reinterpret_cast<const char *>(Bytes.data()),
                                                      static_cast<std::streamsize>(Bytes.size()));
    return (Dir / Name).string();
  }

  fs::path Dir;
};

TEST_F(FilesTest, LoadsAWholeTable) {
  std::vector<uint8_t> Table = testing::MakeTable("SSDT", 2, {0x08, 'A', 'B', 'C', 'D', 0x00});
  EXPECT_EQ(LoadTableFile(Write("ok.aml", Table)), Table);
}

TEST_F(FilesTest, RefusesWhatIsNotATable) {
  std::vector<uint8_t> Table = testing::MakeTable("SSDT", 2, {0x08, 'A', 'B', 'C', 'D', 0x00});
  std::vector<uint8_t> Longer = Table;
  Longer.push_back(0);
  struct Case {
    std::string Path;
    const char *Message;
  } Cases[] = {
      {Write("short.aml", std::vector<uint8_t>(Table.begin(), Table.begin() + 35)), "shorter than a table header"},
      {Write("empty.aml", {}), "shorter than a table header"},
      {Write("long.aml", Longer), "its Length field says 42 bytes, the file has 43"},
      {Write("cut.aml", std::vector<uint8_t>(Table.begin(), Table.end() - 1)), "Length field says 42"},
      {(Dir / "missing.aml").string(), "cannot read table file"},
  };
  for (const Case &C : Cases) {
    try {
      LoadTableFile(C.Path);
      ADD_FAILURE() << C.Path << " accepted";
    } catch (const UsageError &Error) {
      EXPECT_NE(std::string(Error.what()).find(C.Message), std::string::npos) << Error.what();
    }
  }
}

TEST_F(FilesTest, WritesAllFilesAndLeavesNoTemporaries) {
  WriteFilesAtomically(Dir / "out", {{"a.txt", "alpha"}, {"b.bin", std::string("\0\1", 2)}});
  std::vector<std::string> Names;
  for (const auto &Entry : fs::directory_iterator(Dir / "out")) Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"a.txt", "b.bin"}));
  EXPECT_EQ(fs::file_size(Dir / "out" / "b.bin"), 2u);
}

TEST_F(FilesTest, WritesNothingWhenOneFileCannotBeWritten) {
  fs::create_directories(Dir / "out" / ("b.bin.tmp." + std::to_string(::getpid())));  // a directory in the way
  EXPECT_THROW(WriteFilesAtomically(Dir / "out", {{"a.txt", "alpha"}, {"b.bin", "beta"}}), std::runtime_error);
  EXPECT_FALSE(fs::exists(Dir / "out" / "a.txt"));
  EXPECT_FALSE(fs::exists(Dir / "out" / ("a.txt.tmp." + std::to_string(::getpid()))));
}

}  // namespace
}  // namespace acpisim
