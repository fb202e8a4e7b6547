/*
 * Decodes MADT bytes with DecodeMadt and checks the processors, I/O APICs and problems it
 * collects, along with the lines FormatMadt prints from them. The second test feeds hand-written
 * subtables with wrong lengths, where the decoder must keep what it can and report one problem.
 */
#include <SyntheticTables.h>

#include <OsView/MadtReader.h>

#include <gtest/gtest.h>

namespace osview {
namespace {

TEST(Madt, ProcessorsAndIoApicsInTableOrder) {
  Madt Summary = DecodeMadt(testing::SyntheticSet::Madt());
  ASSERT_EQ(Summary.Processors.size(), 3u);
  EXPECT_EQ(Summary.Processors[1].ApicId, 2u);
  EXPECT_FALSE(Summary.Processors[1].Enabled);
  EXPECT_TRUE(Summary.Processors[2].X2Apic);
  // 0x100 does not fit the one-byte ID of a LAPIC entry, so this proves the x2APIC's wider field
  // is read in full.
  EXPECT_EQ(Summary.Processors[2].ApicId, 0x100u);
  EXPECT_EQ(Summary.Processors[2].Uid, 2u);
  ASSERT_EQ(Summary.IoApics.size(), 2u);
  EXPECT_EQ(Summary.IoApics[1].Address, 0xFEC01000u);
  EXPECT_EQ(Summary.IoApics[1].GsiBase, 24u);
  EXPECT_TRUE(Summary.Problems.empty());
  EXPECT_EQ(FormatMadt(Summary), (std::vector<std::string>{
                                     "MADT: 3 processors, 2 enabled",
                                     "MADT: LAPIC  UID 0x00 APIC ID 0x00 enabled",
                                     "MADT: LAPIC  UID 0x01 APIC ID 0x02 disabled",
                                     "MADT: x2APIC UID 0x02 APIC ID 0x100 enabled",
                                     "MADT: I/O APIC ID 0x08 address 0xFEC00000 GSI base 0",
                                     "MADT: I/O APIC ID 0x09 address 0xFEC01000 GSI base 24",
                                 }));
}

TEST(Madt, BadSubtableLengthsStopTheWalk) {
  struct Case {
    std::vector<uint8_t> Subtables;
    size_t Processors;
    const char *Problem;
  } Cases[] = {
      {{0, 0, 0, 0, 1, 0, 0, 0}, 0, "cannot move on"},                   // zero length: would never advance
      {{0, 8, 0, 0, 1, 0, 0, 0, 0, 9, 1, 1}, 1, "runs past the table"},       // runs past the table
      {{0, 6, 0, 0, 1, 0, 0, 8, 1, 0, 1, 0, 0, 0}, 1, "Length 6, not 8"},  // LAPIC shorter than 8
      {{0x7F, 4, 0, 0, 0, 8, 3, 3, 1, 0, 0, 0}, 1, nullptr},         // unknown types are skipped
  };
  for (const Case &C : Cases) {
    // These eight bytes are the local APIC address and flags ahead of the first subtable. In the
    // second row a complete 8-byte LAPIC follows, then an entry claiming 9 bytes with 4 left,
    // which gives one processor and one problem.
    std::vector<uint8_t> Body(8);
    Body.insert(Body.end(), C.Subtables.begin(), C.Subtables.end());
    Madt Summary = DecodeMadt(testing::MakeTable("APIC", 3, Body));
    EXPECT_EQ(Summary.Processors.size(), C.Processors);
    if (C.Problem == nullptr) {
      EXPECT_TRUE(Summary.Problems.empty());
    } else {
      ASSERT_EQ(Summary.Problems.size(), 1u);
      EXPECT_EQ(Summary.Problems[0].Label, "MADTSubtableLength");
      // The bad rows share one label, so the message text is what tells them apart.
      EXPECT_NE(Summary.Problems[0].Message.find(C.Problem), std::string::npos) << Summary.Problems[0].Message;
    }
  }
}

}  // namespace
}  // namespace osview
