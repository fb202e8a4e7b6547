// Every board's MP table read as an operating system reads it: in-process from the F-segment
// after a boot and ReadyToBoot, and from the lowmem.bin that acpisim writes; biosdecode must find
// the same MultiProcessor 1.4 table.
#include <MpFindings.h>
#include <OsView/Checks.h>

#include <Host/Board/Board.h>
#include <Host/Devices/LegacyBios.h>
#include <Host/Machine.h>
#include <Uefi/Guids.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The default board (named "") and every board under Boards/Test.
std::vector<std::string> Boards() {
  std::vector<std::string> All = {""};
  for (const fs::directory_entry &E : fs::recursive_directory_iterator(BOARD_DIR "/Test"))
    if (E.path().extension() == ".json") All.push_back(E.path().string());
  // Directory iteration order is unspecified, so the paths are sorted to keep the test list
  // stable. The sort starts at the second element, which keeps the default board's empty name
  // first.
  std::sort(All.begin() + 1, All.end());
  return All;
}

std::string TestName(const testing::TestParamInfo<std::string> &Info) {
  if (Info.param.empty()) return "Default";
  // GoogleTest accepts only letters, digits and underscores here and wants each name once.
  // "Sub/My-Board.json" becomes "Sub_My_Board", so two paths that differ only in punctuation would
  // collide.
  std::string Name = fs::path(Info.param).lexically_relative(BOARD_DIR "/Test").replace_extension().string();
  std::replace_if(Name.begin(), Name.end(), [](char C) { return !std::isalnum(static_cast<unsigned char>(C)); }, '_');
  return Name;
}

host::Board LoadNamed(const std::string &Path) { return Path.empty() ? host::DefaultBoard() : host::LoadBoard(Path); }

std::string Problems(const osview::MpTable &T) { return testsupport::MpFindings(T); }

bool HyperThreading(const host::Board &B) {
  // The low half of Msr35 holds the thread count, the high half the core count. 0x00040008 is 8
  // threads on 4 cores, a ratio of 2, so true; 0x00040004 gives 1, so false. A zero core count is
  // tested before the division.
  uint64_t Threads = B.Msr35 & 0xFF, Cores = (B.Msr35 >> 16) & 0xFF;
  return Cores != 0 && Threads / Cores > 1;
}

// When this is false, CheckAgainstBoard expects a table without any processor entry.
bool ProcessorsListed(const host::Board &B) {
  return B.Protocols.MpServices != host::Presence::Absent;
}

// What the board's processors should give, read from the board alone: one entry per processor
// whose APIC ID fits in 8 bits, or with two threads per core one per core, for the boot
// processor's thread or else its first enabled thread; the CPUID signature of each processor
// that runs.
std::map<uint8_t, osview::MpProcessor> ExpectedProcessors(const host::Board &B) {
  std::map<uint32_t, const host::ProcessorDesc *> ByCore;
  for (const host::ProcessorDesc &P : B.Processors) {
    // An entry has one byte for the APIC ID, and 0xFF is the broadcast ID, so 0xFE is the last one
    // that can be listed.
    if (P.ApicId > 0xFE) continue;
    // With two threads per core the lowest ID bit selects the thread: IDs 6 and 7 both fall under
    // core 3. Otherwise each ID is its own key.
    uint32_t Core = HyperThreading(B) ? P.ApicId >> 1 : P.ApicId;
    // A reference into the map: the first processor of a core finds a null pointer there, and
    // assigning to Chosen updates the map itself.
    const host::ProcessorDesc *&Chosen = ByCore[Core];
    // The boot processor replaces any other choice and is never replaced. Failing that, an enabled
    // thread beats a disabled one, and between equals the lower ID wins. With 4 disabled and 5
    // enabled, 5 is chosen whatever their order on the board.
    if (Chosen == nullptr || (!Chosen->Bsp && (P.Bsp || (!Chosen->Enabled && P.Enabled) ||
                                               (Chosen->Enabled == P.Enabled && P.ApicId < Chosen->ApicId))))
      Chosen = &P;
  }
  std::map<uint8_t, osview::MpProcessor> Expected;
  for (const auto &[Core, P] : ByCore) {
    // Bit 0 means enabled and bit 1 boot processor, so an enabled boot processor gives 3 and a
    // disabled one of the others 0.
    uint8_t Flags = static_cast<uint8_t>((P->Enabled ? 1 : 0) | (P->Bsp ? 2 : 0));
    Expected[static_cast<uint8_t>(P->ApicId)] = {static_cast<uint8_t>(P->ApicId), 0x15, Flags,
                                                 P->Enabled ? P->Cpuid.Eax : 0, P->Enabled ? P->Cpuid.Edx : 0};
  }
  return Expected;
}

// Checks against the board what the table says of its processors and I/O APICs.
void CheckAgainstBoard(const osview::MpTable &T, const host::Board &B) {
  std::map<uint8_t, osview::MpProcessor> Expected = ProcessorsListed(B) ? ExpectedProcessors(B) : decltype(Expected){};
  // Equal counts, strictly ascending IDs and every ID known to the board together prove that both
  // sets are the same.
  ASSERT_EQ(T.Processors.size(), Expected.size());
  for (size_t I = 0; I < T.Processors.size(); I++) {
    const osview::MpProcessor &P = T.Processors[I];
    SCOPED_TRACE("processor entry " + std::to_string(I));
    // This must stop the test before the lookup below, since operator[] would insert an empty
    // entry for an unknown ID.
    ASSERT_TRUE(Expected.count(P.ApicId)) << "APIC ID " << int(P.ApicId) << " is not on the board";
    const osview::MpProcessor &E = Expected[P.ApicId];
    EXPECT_EQ(P.Flags, E.Flags);
    EXPECT_EQ(P.Signature, E.Signature);
    EXPECT_EQ(P.Features, E.Features);
    if (I > 0) {
      EXPECT_LT(T.Processors[I - 1].ApicId, P.ApicId) << "ascending APIC IDs";
    }
  }
  // The address comes first in each pair, so both lists sort by address and the order of entries
  // in the table does not matter.
  std::vector<std::pair<uint32_t, uint8_t>> Board, Table;
  for (const host::IoApicDesc &A : B.IoApics) Board.push_back({A.Address, static_cast<uint8_t>(A.Id & 0x0F)});
  std::sort(Board.begin(), Board.end());
  // Cut only after sorting, so the sixteen I/O APICs with the lowest addresses are the ones
  // expected.
  if (Board.size() > 16) Board.resize(16);
  for (const osview::MpIoApic &A : T.IoApics) Table.push_back({A.Address, A.Id});
  std::sort(Table.begin(), Table.end());
  EXPECT_EQ(Table, Board);
}

std::string RunCommand(const std::string &Command) {
  std::string Output;
  // Error output is merged in so that a failed expectation can print it. The exit status is not
  // returned; callers judge by the text or by the file the command leaves.
  FILE *Pipe = popen((Command + " 2>&1").c_str(), "r");
  if (Pipe == nullptr) return Output;
  char Buffer[4096];
  size_t Got;
  while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0) Output.append(Buffer, Got);
  pclose(Pipe);
  return Output;
}

// biosdecode finds a MultiProcessor 1.4 table at the address the checker followed.
void CheckWithBiosdecode(const fs::path &LowMemoryFile, const osview::MpTable &T) {
  std::string Output = RunCommand(std::string(BIOSDECODE) + " -d " + LowMemoryFile.string());
  char Address[64];
  // The address is padded to eight digits because it is searched for as text: 0xF5A10 must read
  // 0x000F5A10.
  std::snprintf(Address, sizeof(Address), "Configuration Table Address: 0x%08X", T.TableAddress);
  EXPECT_NE(Output.find("Intel Multiprocessor present."), std::string::npos) << Output;
  EXPECT_NE(Output.find("Specification Revision: 1.4"), std::string::npos) << Output;
  EXPECT_NE(Output.find(Address), std::string::npos) << Output;
}

fs::path ScratchDir(const std::string &Name) {
  // The process ID keeps test runs that go on at the same time out of each other's files.
  fs::path Dir = fs::temp_directory_path() / ("mptable-validation-" + std::to_string(getpid())) / Name;
  fs::create_directories(Dir);
  return Dir;
}

std::vector<uint8_t> ReadFile(const fs::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which the caller's size check then
  // catches.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

class MpTableOnEveryBoard : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { Board = LoadNamed(GetParam()); }
  bool HasLegacyRegion() const { return Board.Protocols.LegacyBios != host::Presence::Absent; }
  host::Board Board;
};

TEST_P(MpTableOnEveryBoard, InTheFSegmentAfterReadyToBoot) {
  host::Machine M(Board);
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  M.ReadyToBoot();
  if (!HasLegacyRegion()) {
    EXPECT_EQ(M.platform().FindConfigurationTable(gEfiMpsTableGuid), nullptr) << "nowhere to put a table";
    return;
  }
  std::vector<uint8_t> Low = osview::LowMemoryWithFSegment(reinterpret_cast<const void *>(host::LegacySegmentBase));
  std::optional<osview::MpTable> T = osview::ReadMpTable(Low, nullptr);
  ASSERT_TRUE(T.has_value()) << "no floating pointer in the F-segment";
  EXPECT_EQ(Problems(*T), "");
  // The configuration table entry must name the table itself, not the floating pointer that leads
  // to it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(M.platform().FindConfigurationTable(gEfiMpsTableGuid)), T->TableAddress);
  CheckAgainstBoard(*T, Board);

  // TestName reads only the parameter, so the index 0 is a filler.
  fs::path File = ScratchDir(TestName({GetParam(), 0})) / "lowmem.bin";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // biosdecode opens it.
  std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char *>(Low.data()), Low.size());
  CheckWithBiosdecode(File, *T);
}

TEST_P(MpTableOnEveryBoard, InTheLowMemoryImageAcpisimWrites) {
  // The suffix keeps this lowmem.bin apart from the one the in-process test writes for the same
  // board.
  fs::path Dir = ScratchDir(TestName({GetParam(), 0}) + "-acpisim");
  std::string Command = std::string(ACPISIM) + " boot --out " + Dir.string();
  if (!GetParam().empty()) Command += " --board " + GetParam();
  std::string Output = RunCommand(Command);
  std::vector<uint8_t> Low = ReadFile(Dir / "lowmem.bin");
  ASSERT_EQ(Low.size(), osview::kLowMemorySize) << Output;
  std::optional<osview::MpTable> T = osview::ReadMpTable(Low, nullptr);
  if (!HasLegacyRegion()) {
    EXPECT_FALSE(T.has_value()) << "a floating pointer without a legacy region";
    return;
  }
  ASSERT_TRUE(T.has_value()) << "no floating pointer in lowmem.bin";
  EXPECT_EQ(Problems(*T), "");
  CheckAgainstBoard(*T, Board);
  CheckWithBiosdecode(Dir / "lowmem.bin", *T);
}

// The list is built from the directory at run time, so a new JSON file under Boards/Test is
// covered without a change here.
INSTANTIATE_TEST_SUITE_P(Boards, MpTableOnEveryBoard, testing::ValuesIn(Boards()), TestName);

}  // namespace
