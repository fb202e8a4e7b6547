/*
 * Checks that LoadTableFile returns the bytes of a file holding exactly one table, and throws a
 * UsageError with a fitting message for the unfit paths tried here. The tests write their files
 * into a scratch directory and remove it at the end.
 */
#include <ExternalTools.h>
#include <SyntheticTables.h>

#include <Options.h>
#include <TableFile.h>

#include <Host/Board/InputFile.h>

#include <gtest/gtest.h>

#include <fstream>

namespace acpisim {
namespace {

namespace fs = std::filesystem;

std::string Write(const fs::path &Dir, const std::string &Name, const std::vector<uint8_t> &Bytes) {
  // The stream is a temporary, closed at the end of this statement, so the bytes are written out
  // before the caller gets the path.
  std::ofstream(Dir / Name, std::ios::binary).write(reinterpret_cast<const char *>(Bytes.data()),
                                                    static_cast<std::streamsize>(Bytes.size()));
  return (Dir / Name).string();
}

TEST(TableFile, LoadsAWholeTable) {
  fs::path Dir = foundation::ScratchDirectory("tablefile");
  std::vector<uint8_t> Table = osview::testing::MakeTable("SSDT", 2, {0x08, 'A', 'B', 'C', 'D', 0x00});
  EXPECT_EQ(LoadTableFile(Write(Dir, "ok.aml", Table)), Table);
  fs::remove_all(Dir);
}

TEST(TableFile, RefusesWhatIsNotATable) {
  fs::path Dir = foundation::ScratchDirectory("tablefile");
  // 36 header bytes and 6 of body make the 42 that the messages quote; short.aml stops at 35, one
  // byte before the header ends, and cut.aml at 41.
  std::vector<uint8_t> Table = osview::testing::MakeTable("SSDT", 2, {0x08, 'A', 'B', 'C', 'D', 0x00});
  std::vector<uint8_t> Longer = Table;
  Longer.push_back(0);
  std::string Huge = Write(Dir, "huge.aml", {});
  fs::resize_file(Huge, host::kMaxTableFileSize + 1);  // sparse: no disk is spent on it
  fs::create_directories(Dir / "dir.aml");
  // /dev/zero never ends and has no file size to look up, so the limit must also hold while
  // reading.
  struct Case {
    std::string Path;
    const char *Message;
  } Cases[] = {
      {Write(Dir, "short.aml", std::vector<uint8_t>(Table.begin(), Table.begin() + 35)), "shorter than a table header"},
      {Write(Dir, "empty.aml", {}), "shorter than a table header"},
      {Write(Dir, "long.aml", Longer), "its Length field says 42 bytes, the file has 43"},
      {Write(Dir, "cut.aml", std::vector<uint8_t>(Table.begin(), Table.end() - 1)), "Length field says 42"},
      {(Dir / "missing.aml").string(), "': No such file or directory"},
      {(Dir / "dir.aml").string(), "': is a directory"},
      {Huge, "': is larger than 64 MiB"},
      {"/dev/zero", "'/dev/zero': is larger than 64 MiB"},
  };
  for (const Case &C : Cases) {
    try {
      LoadTableFile(C.Path);
      // ADD_FAILURE does not return, so the other cases and the cleanup still run.
      ADD_FAILURE() << C.Path << " accepted";
    } catch (const UsageError &Error) {
      EXPECT_NE(std::string(Error.what()).find(C.Message), std::string::npos) << Error.what();
    }
  }
  fs::remove_all(Dir);
}

}  // namespace
}  // namespace acpisim
