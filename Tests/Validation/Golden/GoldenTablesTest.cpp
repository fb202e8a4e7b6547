// Every table every board publishes, compared with the copy under Tests/Golden/<board>/ that a
// person has read: a change shows as the diff of the two tables' iasl disassembly. The pointers
// that depend on where memory was allocated are zeroed (checksums refreshed) on both sides.
// Scripts/refresh-golden rewrites the copies after an intended change.
#include <ExternalTools.h>

#include <OsView/AcpiDump.h>
#include <OsView/Layouts.h>
#include <OsView/MachineView.h>
#include <OsView/PlatformMemory.h>

#include <Host/Board/Board.h>
#include <Host/Machine.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::vector<uint8_t>>;

void Zero(std::vector<uint8_t> &Bytes, size_t Offset, size_t Length) {
  if (Offset + Length <= Bytes.size()) std::fill_n(Bytes.begin() + static_cast<ptrdiff_t>(Offset), Length, 0);
}

void Refresh(std::vector<uint8_t> &Bytes, size_t ChecksumOffset, size_t Length) {
  Bytes[ChecksumOffset] = 0;
  Bytes[ChecksumOffset] = static_cast<uint8_t>(-osview::ByteSum(std::span(Bytes).first(Length)));
}

// The table without the addresses of other tables in it.
std::vector<uint8_t> Normalised(const osview::Table &T) {
  std::vector<uint8_t> B = T.Bytes;
  if (T.Signature == "RSDP") {
    Zero(B, 16, 4);
    Zero(B, 24, 8);
    Refresh(B, 8, 20);
    if (B.size() >= 36) Refresh(B, 32, B.size());
    return B;
  }
  if (T.Signature == "FACS") return B;
  if (T.Signature == "XSDT" || T.Signature == "RSDT") Zero(B, 36, B.size() - 36);
  if (T.Signature == "FACP") {
    Zero(B, 36, 8);
    Zero(B, 132, 16);
  }
  if (T.Signature == "FPDT") {
    Zero(B, 44, 8);
    Zero(B, 60, 8);
  }
  Refresh(B, 9, B.size());
  return B;
}

// Named as acpixtract names them: the signature in lower case, numbered when it repeats; the
// MP floating pointer and configuration table as mp.dat.
Files Published(host::Machine &Machine) {
  osview::PlatformMemory Memory(Machine.platform());
  osview::AcpiTables View = osview::ReadAcpiTables(Memory, osview::FindRsdp(Machine.platform().SystemTable()).value_or(0));
  std::vector<osview::Table> Tables = osview::DumpOrder(View);
  std::map<std::string, size_t> Count, Seen;
  for (const osview::Table &T : Tables) Count[T.Signature]++;
  Files Out;
  for (const osview::Table &T : Tables) {
    std::string Name = T.Signature;
    for (char &C : Name) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    if (Count[T.Signature] > 1) Name += std::to_string(++Seen[T.Signature]);
    Out[Name + ".dat"] = Normalised(T);
  }
  std::vector<uint8_t> Low = osview::CopyLowMemory(Machine);
  if (auto Mp = osview::ReadMpTable(Low, &Memory)) {
    std::vector<uint8_t> Bytes(Low.begin() + Mp->FloatingPointer, Low.begin() + Mp->FloatingPointer + 16);
    Bytes.insert(Bytes.end(), Mp->Bytes.begin(), Mp->Bytes.end());
    Out["mp.dat"] = Bytes;
  }
  return Out;
}

Files Stored(const fs::path &Dir) {
  Files Out;
  if (fs::exists(Dir))
    for (const fs::directory_entry &E : fs::directory_iterator(Dir)) Out[E.path().filename().string()] = foundation::ReadBytes(E.path());
  return Out;
}

void Write(const fs::path &Path, const std::vector<uint8_t> &Bytes) {
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// The iasl disassembly of both copies, diffed; a hex dump diff for what iasl cannot read.
std::string Difference(const std::string &Name, const std::vector<uint8_t> &Golden, const std::vector<uint8_t> &Now) {
  fs::path Dir = foundation::ScratchDirectory("golden");
  Write(Dir / "golden.dat", Golden);
  Write(Dir / "now.dat", Now);
  std::string Listing;
  if (Name != "rsdp.dat" && Name != "mp.dat") {
    foundation::RunCommand(std::string(IASL) + " -vs -d -p golden golden.dat", Dir);
    foundation::RunCommand(std::string(IASL) + " -vs -d -p now now.dat", Dir);
    // The header comment names the file and the day: left out of the comparison.
    Listing = foundation::RunCommand("diff -u -I '^ \\*' -I '^/\\*' golden.dsl now.dsl", Dir).Out;
  }
  if (Listing.empty())
    Listing = foundation::RunCommand("od -An -tx1 -v golden.dat > golden.hex; od -An -tx1 -v now.dat > now.hex; "
                                     "diff -u golden.hex now.hex",
                                     Dir).Out;
  return Listing;
}

std::vector<fs::path> Boards() {
  std::vector<fs::path> All;
  for (const fs::directory_entry &E : fs::recursive_directory_iterator(BOARD_DIR))
    if (E.path().extension() == ".json") All.push_back(fs::relative(E.path(), BOARD_DIR).replace_extension());
  std::sort(All.begin(), All.end());
  return All;
}

std::string Named(const ::testing::TestParamInfo<fs::path> &Info) {
  std::string Name = Info.param.string();
  for (char &C : Name)
    if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
  return Name;
}

class GoldenTables : public ::testing::TestWithParam<fs::path> {};

TEST_P(GoldenTables, AreWhatTheBoardPublishes) {
  host::Machine Machine(host::LoadBoard((fs::path(BOARD_DIR) / GetParam()).string() + ".json"));
  ASSERT_EQ(Machine.Boot(), EFI_SUCCESS);
  Machine.ReadyToBoot();
  Files Now = Published(Machine);
  fs::path Dir = fs::path(GOLDEN_DIR) / GetParam();
  if (std::getenv("ACPI_GOLDEN_REFRESH") != nullptr) {
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    for (const auto &[Name, Bytes] : Now) Write(Dir / Name, Bytes);
    return;
  }
  Files Golden = Stored(Dir);
  for (const auto &[Name, Bytes] : Golden) {
    auto It = Now.find(Name);
    if (It == Now.end())
      ADD_FAILURE() << Name << " is no longer published";
    else if (It->second != Bytes)
      ADD_FAILURE() << Name << " differs from " << (Dir / Name).string() << ":\n" << Difference(Name, Bytes, It->second);
  }
  for (const auto &[Name, Bytes] : Now)
    if (!Golden.count(Name)) ADD_FAILURE() << Name << " is published but has no golden copy in " << Dir.string();
}

INSTANTIATE_TEST_SUITE_P(Boards, GoldenTables, ::testing::ValuesIn(Boards()), Named);

}  // namespace
