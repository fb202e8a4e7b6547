// Running the outside oracles from a test: a scratch directory and a command's exit status and
// output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace foundation {

namespace fs = std::filesystem;

inline fs::path ScratchDirectory(const std::string &Purpose) {
  const auto *Info = ::testing::UnitTest::GetInstance()->current_test_info();
  // A parameterised test's name holds a '/', which would make the directory a nested one.
  std::string Name = Info->name();
  std::replace(Name.begin(), Name.end(), '/', '_');
  fs::path Dir = fs::temp_directory_path() / ("acpisim-" + Purpose + "-" + std::to_string(::getpid()) + "-" + Name);
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  return Dir;
}

inline std::string ReadText(const fs::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadBytes(const fs::path &Path) {
  std::string Text = ReadText(Path);
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

// Word as one shell word (it holds no single quote).
inline std::string Quote(const std::string &Word) { return "'" + Word + "'"; }

struct CommandResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs Command with Dir as its working directory (the command is a shell line).
inline CommandResult RunCommand(const std::string &Command, const fs::path &Dir) {
  fs::path Out = Dir / ".stdout", Err = Dir / ".stderr";
  std::string Line = "cd '" + Dir.string() + "' && " + Command + " >'" + Out.string() + "' 2>'" + Err.string() + "'";
  int Raw = std::system(Line.c_str());
  CommandResult Result;
  Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  Result.Out = ReadText(Out);
  Result.Err = ReadText(Err);
  fs::remove(Out);
  fs::remove(Err);
  return Result;
}

// Every .dat file acpixtract -a wrote into Dir, by file name.
inline std::map<std::string, std::vector<uint8_t>> ExtractedTables(const fs::path &Dir) {
  std::map<std::string, std::vector<uint8_t>> Tables;
  for (const auto &Entry : fs::directory_iterator(Dir))
    if (Entry.path().extension() == ".dat") Tables[Entry.path().filename().string()] = ReadBytes(Entry.path());
  return Tables;
}

}  // namespace foundation
