// The processor entries filled by every processor at once on real threads. CI also runs this
// under ThreadSanitizer: the boot processor decides everything shared before the dispatch, so the
// processors only read it and write their own slots.
#include <MpTableBoot.h>

#include <MpTable/MpProcessors.h>
#include <MpTable/MpTableBuilder.h>

#include <set>

using mptest::BootAndScan;
using mptest::Problems;

namespace {

// The default board: two sockets of eight cores with two threads each.
TEST(MpProcessorDispatch, EveryCoreFillsItsOwnEntry) {
  host::Machine M(host::DefaultBoard());
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(Problems(T), "");
  ASSERT_EQ(T.Processors.size(), 16u);
  std::set<uint8_t> Ids;
  for (const osview::MpProcessor &P : T.Processors) {
    Ids.insert(P.ApicId);
    EXPECT_EQ(P.ApicId % 2, 0) << "the first thread of each core";
    EXPECT_TRUE(P.Enabled());
    EXPECT_EQ(P.Bsp(), P.ApicId == 0);
    EXPECT_EQ(P.Signature, 0x00050657u);
    EXPECT_EQ(P.Features, 0xBFEBFBFFu);
  }
  EXPECT_EQ(Ids.size(), 16u);
  EXPECT_TRUE(*DRIVER_SYMBOL(M.platform(), gMpHyperThreading));
  EXPECT_TRUE(M.platform().Violations().empty()) << "no boot service is called on an application processor";
}

// Cores with one enabled thread, or none: every slot still has exactly one writer.
TEST(MpProcessorDispatch, UnevenCoresShareNoSlot) {
  for (const char *Name : {"LoneThreads", "HyperThreadingOff", "IoApicIdsAgainstAddresses"}) {
    SCOPED_TRACE(Name);
    host::Machine M(mptest::TestBoard(Name));
    osview::MpTable T = BootAndScan(M);
    EXPECT_EQ(Problems(T), "");
    EXPECT_TRUE(M.platform().Violations().empty());
  }
}

}  // namespace
