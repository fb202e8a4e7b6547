// The Processor entries: which processors are listed, in which order, with which flags, and the
// CPUID values each processor reads for itself.
#include <MpTableBoot.h>

#include <MpTable/MpProcessors.h>
#include <MpTable/MpTableBuilder.h>

#include <cstring>

using mptest::BootAndScan;
using mptest::Problems;
using mptest::TestBoard;

namespace {

struct Expected {
  uint8_t ApicId;
  uint8_t Flags;       // bit 0 EN, bit 1 BP
  uint32_t Signature;  // CPUID.1:EAX of that processor; 0 for one that never ran the procedure
  bool operator==(const Expected &) const = default;
};

std::ostream &operator<<(std::ostream &Out, const Expected &E) {
  return Out << "{APIC " << int(E.ApicId) << ", flags " << int(E.Flags) << ", signature 0x" << std::hex << E.Signature
             << std::dec << "}";
}

std::vector<Expected> ProcessorEntries(const osview::MpTable &T) {
  std::vector<Expected> All;
  for (const osview::MpProcessor &P : T.Processors) {
    All.push_back({P.ApicId, P.Flags, P.Signature});
    EXPECT_EQ(P.ApicVersion, MP_LOCAL_APIC_VERSION);
  }
  return All;
}

constexpr uint32_t DefaultSignature = 0x00050657;

struct ProcessorCase {
  const char *Board;
  std::vector<Expected> Entries;
};

// A disabled processor keeps EN clear even though the MP services call it healthy; with two
// threads per core each core is listed once, by its first enabled thread.
const ProcessorCase ProcessorCases[] = {
    {"IoApicIdsAgainstAddresses", {{0, 3, DefaultSignature}, {2, 1, DefaultSignature}}},
    {"HyperThreadingOff", {{0, 1, 0x000906ED}, {2, 0, 0}, {4, 1, 0x000906EB}, {6, 3, 0x000906EA}}},
    {"LoneThreads",
     {{0, 3, DefaultSignature}, {2, 1, DefaultSignature}, {4, 1, DefaultSignature}, {7, 1, DefaultSignature},
      {8, 0, 0}}},
    {"CountsAndRanges", {{0, 3, DefaultSignature}, {1, 1, DefaultSignature}}},
};

TEST(MpProcessors, EntriesFollowTheApicIdsAndTheThreadsPerCore) {
  for (const ProcessorCase &Case : ProcessorCases) {
    SCOPED_TRACE(Case.Board);
    host::Machine M(TestBoard(Case.Board));
    osview::MpTable T = BootAndScan(M);
    EXPECT_EQ(Problems(T), "");
    EXPECT_EQ(ProcessorEntries(T), Case.Entries);
    EXPECT_TRUE(M.platform().Violations().empty());
  }
}

// Each processor reports its own CPUID.1:EDX.
TEST(MpProcessors, FeatureFlagsAreReadOnEachProcessor) {
  host::Machine M(TestBoard("HyperThreadingOff"));
  osview::MpTable T = BootAndScan(M);
  std::vector<uint32_t> Features;
  for (const osview::MpProcessor &P : T.Processors) Features.push_back(P.Features);
  EXPECT_EQ(Features, (std::vector<uint32_t>{0xBFEBFBFC, 0, 0xBFEBFBFE, 0xBFEBFBFF}));
}

// Cut to its low byte, APIC ID 0x102 would name processor 2; the entry cannot hold it at all.
TEST(MpProcessors, ApicIdsAboveEightBitsAreLeftOut) {
  host::Board B = TestBoard("CountsAndRanges");
  B.X2Apic = true;
  B.Processors[1].ApicId = 0x102;
  B.Processors.push_back(B.Processors[1]);
  B.Processors.back().ApicId = 2;
  B.Processors.push_back(B.Processors[1]);
  B.Processors.back().ApicId = 0xFF;
  host::Machine M(B);
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(Problems(T), "");
  EXPECT_EQ(ProcessorEntries(T), (std::vector<Expected>{{0, 3, DefaultSignature}, {2, 1, DefaultSignature}}));
}

// MP services that list APIC IDs more than once (here 300 processors over 255 IDs) still give
// at most 255 entries: local APIC IDs are 8 bits wide and 0xFF names them all.
TEST(MpProcessors, AtMost255Entries) {
  host::Board B = TestBoard("CountsAndRanges");
  host::ProcessorDesc Ap = B.Processors[1];
  B.Processors.resize(1);
  for (uint32_t I = 1; I < 300; I++) {
    Ap.ApicId = I % 0xFF;
    Ap.Core = I;
    B.Processors.push_back(Ap);
  }
  host::Machine M(B);
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(T.Processors.size(), 255u);
  EXPECT_TRUE(T.Problems.empty());
  EXPECT_TRUE(M.platform().Violations().empty());
}

// Later calls copy the entries made at the first one.
TEST(MpProcessors, ASecondCallReturnsACopyOfTheSameEntries) {
  host::Machine M(TestBoard("HyperThreadingOff"));
  BootAndScan(M);
  host::Platform &P = M.platform();
  auto Get = DRIVER_SYMBOL(P, GetMpProcessorEntries);
  MP_PROCESSOR_ENTRY *Cache = *DRIVER_SYMBOL(P, gMpProcessorEntryCache);
  MP_PROCESSOR_ENTRY *First = nullptr, *Second = nullptr;
  UINT32 Count = 0, Bytes = 0;
  ASSERT_EQ(Get(&First, &Count, &Bytes), EFI_SUCCESS);
  EXPECT_EQ(Count, 4u);
  EXPECT_EQ(Bytes, 80u);
  ASSERT_EQ(Get(&Second, &Count, &Bytes), EFI_SUCCESS);
  EXPECT_NE(First, Second);
  EXPECT_NE(First, Cache);
  EXPECT_EQ(std::memcmp(First, Second, Bytes), 0);
  EXPECT_EQ(*DRIVER_SYMBOL(P, gMpProcessorEntryCache), Cache) << "made once";
  P.BootServices()->FreePool(First);
  P.BootServices()->FreePool(Second);
}

// A platform whose setup never ran still lists its processors, with the default settings.
TEST(MpProcessors, ListedWithoutTheSetupVariable) {
  host::Board B = TestBoard("CountsAndRanges");
  B.Variables.erase("IntelSetup");
  host::Machine M(B);
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(Problems(T), "");
  EXPECT_EQ(ProcessorEntries(T), (std::vector<Expected>{{0, 3, DefaultSignature}, {1, 1, DefaultSignature}}));
}

// Without the MP services there are no processor entries, and a table without them is no table
// an operating system can use: none is placed, and the event waits.
// A boot processor whose APIC ID does not fit the entry's 8 bits leaves a table with no BSP entry,
// which no operating system can start from: none is placed, at any signal.
TEST(MpProcessors, NoTableWhenTheBootProcessorCannotBeListed) {
  host::Board B = TestBoard("CountsAndRanges");
  B.X2Apic = true;
  B.Processors[0].ApicId = 0x100;
  host::Machine M(B);
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  M.ReadyToBoot(2);
  EXPECT_FALSE(mptest::ScanFSegment().has_value());
  EXPECT_EQ(mptest::InstalledMpsTable(M), 0u);
  EXPECT_TRUE(M.platform().Violations().empty());
}

TEST(MpProcessors, NoTableWhenTheMpServicesCannotBeUsed) {
  host::Board B = TestBoard("CountsAndRanges");
  B.Protocols.MpServices = host::Presence::Absent;
  host::Machine M(B);
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  M.ReadyToBoot(2);
  EXPECT_FALSE(mptest::ScanFSegment().has_value());
  EXPECT_EQ(mptest::InstalledMpsTable(M), 0u);
  EXPECT_TRUE(M.Legacy()->Blocks().empty());
}

}  // namespace
