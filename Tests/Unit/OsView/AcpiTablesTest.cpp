/*
 * Walks synthetic ACPI memory from the RSDP with ReadAcpiTables and checks which tables are
 * listed, in what order, and which problems are reported. A test starts from a complete
 * SyntheticSet, overwrites one structure by adding new bytes at its address, and then reads the
 * set, so the change has to be made before the walk. Because the XSDT and the RSDT share several
 * tables, the tests also show that a table reached twice is listed once and that damage under one
 * root leaves the other usable.
 */
#include <SyntheticTables.h>

#include <OsView/AcpiTables.h>

#include <gtest/gtest.h>

namespace osview {
namespace {

using testing::MakeTable;
using testing::Put64;
using testing::SyntheticSet;

// Keeps walk order and repeats, so one comparison catches a table that is missing, misplaced or
// listed twice.
std::vector<std::pair<std::string, uint64_t>> Listed(const AcpiTables &View) {
  std::vector<std::pair<std::string, uint64_t>> Result;
  for (const Table &Table : View.Tables) Result.emplace_back(Table.Signature, Table.Address);
  return Result;
}

std::vector<std::string> ProblemLabels(const AcpiTables &View) { return Labels(View.Problems); }

TEST(AcpiTables, FollowsXsdtThenRsdtInTheOrderAnOsLogsThem) {
  SyntheticSet Set;
  AcpiTables View = ReadAcpiTables(Set.Memory, SyntheticSet::kRsdp);
  ASSERT_TRUE(View.Rsdp);
  EXPECT_EQ(View.Rsdp->Bytes.size(), 36u);
  // The 2.0 FADT through its X_ fields, the 1.0 FADT (named only by the RSDT) through its 32-bit
  // fields; the shared DSDT, MADT and SSDT once each.
  std::vector<std::pair<std::string, uint64_t>> Expected = {
      {"XSDT", SyntheticSet::kXsdt}, {"FACP", SyntheticSet::kFadt}, {"DSDT", SyntheticSet::kDsdt},
      {"FACS", SyntheticSet::kFacs}, {"APIC", SyntheticSet::kMadt}, {"SSDT", SyntheticSet::kSsdt},
      {"RSDT", SyntheticSet::kRsdt}, {"FACP", SyntheticSet::kFadt10}, {"FACS", SyntheticSet::kFacs10}};
  EXPECT_EQ(Listed(View), Expected);
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(View.Problems.empty()) << FormatFinding(View.Problems.front());
  EXPECT_EQ(View.Find("APIC")->Bytes, SyntheticSet::Madt());
}

TEST(AcpiTables, RevisionZeroRsdpUsesTheRsdtOnly) {
  SyntheticSet Set;
  std::vector<uint8_t> Rsdp = testing::MakeRsdp(static_cast<uint32_t>(SyntheticSet::kRsdt), SyntheticSet::kXsdt);
  // The RSDP still carries a good XSDT address, so the revision byte alone must turn the walk to
  // the RSDT. The checksum at offset 8 covers the first 20 bytes, this one included, and has to be
  // redone.
  Rsdp[15] = 0;
  testing::FixChecksum(Rsdp, 8, 20);
  // Ours keeps Length 36 with Revision 0 and is read whole; a 1.0 RSDP is 20 bytes.
  Set.Memory.Add(SyntheticSet::kRsdp, Rsdp);
  EXPECT_EQ(ReadAcpiTables(Set.Memory, SyntheticSet::kRsdp).Rsdp->Bytes.size(), 36u);
  Rsdp.resize(20);
  // Adding at the same address must replace the 36-byte copy, or the size check below would still
  // see it.
  Set.Memory.Add(SyntheticSet::kRsdp, Rsdp);
  AcpiTables View = ReadAcpiTables(Set.Memory, SyntheticSet::kRsdp);
  ASSERT_TRUE(View.Rsdp);
  EXPECT_EQ(View.Rsdp->Bytes.size(), 20u);
  ASSERT_FALSE(View.Tables.empty());
  EXPECT_EQ(View.Tables[0].Signature, "RSDT");
  EXPECT_EQ(View.Find("XSDT"), nullptr);
}

TEST(AcpiTables, ShortFadtFallsBackToThe32BitPointers) {
  SyntheticSet Set;
  // A length of 116 ends before the 64-bit pointers, which start at offset 132, so reading them
  // would run past the table.
  Set.Memory.Add(SyntheticSet::kFadt, testing::MakeFadt(3, 116, SyntheticSet::kDsdt, SyntheticSet::kFacs));
  AcpiTables View = ReadAcpiTables(Set.Memory, SyntheticSet::kRsdp);
  ASSERT_GE(View.Tables.size(), 4u);
  // The XSDT and its FADT take indexes 0 and 1; the tables the FADT points to follow at once, DSDT
  // before FACS.
  EXPECT_EQ(View.Tables[2].Address, SyntheticSet::kDsdt);
  EXPECT_EQ(View.Tables[3].Address, SyntheticSet::kFacs);
}

TEST(AcpiTables, ZeroXFieldsFallBackToThe32BitPointers) {
  SyntheticSet Set;
  // At 244 bytes the X_ fields are present but zero, so the table's length alone cannot decide
  // which pointers count. Offsets 36 and 40 hold the 32-bit FACS and DSDT addresses.
  std::vector<uint8_t> Fadt = testing::MakeFadt(4, 244, 0, 0);
  testing::Put32(Fadt, 36, static_cast<uint32_t>(SyntheticSet::kFacs));
  testing::Put32(Fadt, 40, static_cast<uint32_t>(SyntheticSet::kDsdt));
  testing::FixChecksum(Fadt, 9, Fadt.size());
  Set.Memory.Add(SyntheticSet::kFadt, Fadt);
  AcpiTables View = ReadAcpiTables(Set.Memory, SyntheticSet::kRsdp);
  EXPECT_EQ(View.Tables[2].Address, SyntheticSet::kDsdt);
  EXPECT_EQ(View.Tables[3].Address, SyntheticSet::kFacs);
}

// Faults an OS survives: each is reported and the walk goes on with what it can read.
TEST(AcpiTables, ReportsBrokenTablesAndKeepsWalking) {
  struct Case {
    const char *Name;
    void (*Break)(SyntheticSet &);
    const char *Label;
    const char *Missing;  // signature that is no longer listed, or nullptr
  } Cases[] = {
      {"null XSDT entry",
       [](SyntheticSet &Set) {
         // Room for two entries with just the first filled in: the second stays zero. The MADT and
         // SSDT are then reached through the RSDT.
         std::vector<uint8_t> Body(16);
         Put64(Body, 0, SyntheticSet::kFadt);
         Set.Memory.Add(SyntheticSet::kXsdt, MakeTable("XSDT", 1, Body));
       },
       "XSDTEntryNull", nullptr},
      {"entry into nowhere",
       [](SyntheticSet &Set) {
         std::vector<uint8_t> Body(8);
         // No region of the set covers this address, so not even a table header can be read there.
         Put64(Body, 0, 0x12345678000);
         Set.Memory.Add(SyntheticSet::kXsdt, MakeTable("XSDT", 1, Body));
       },
       "XSDTEntryInvalid", nullptr},
      {"zero length",
       [](SyntheticSet &Set) {
         std::vector<uint8_t> Ssdt = MakeTable("SSDT", 2, {});
         // Offset 4 is the header's Length field. Both root tables name this SSDT, yet a single
         // finding is expected, so a rejected table is not reported again at its second mention.
         testing::Put32(Ssdt, 4, 0);
         Set.Memory.Add(SyntheticSet::kSsdt, Ssdt);
       },
       "TableBadLength", "SSDT"},
      {"length past memory",
       [](SyntheticSet &Set) {
         std::vector<uint8_t> Ssdt = MakeTable("SSDT", 2, {});
         // Claims 4096 bytes where just the 36-byte header was placed.
         testing::Put32(Ssdt, 4, 4096);
         Set.Memory.Add(SyntheticSet::kSsdt, Ssdt);
       },
       "TableTruncated", "SSDT"},
      {"wrong DSDT signature",
       [](SyntheticSet &Set) { Set.Memory.Add(SyntheticSet::kDsdt, MakeTable("SSDT", 2, {})); },
       "FADTDsdtInvalid", nullptr},
      {"FACS garbage length",
       [](SyntheticSet &Set) {
         std::vector<uint8_t> Facs = testing::MakeFacs(2);
         testing::Put32(Facs, 4, 0xFFFFFFFF);
         Set.Memory.Add(SyntheticSet::kFacs, Facs);
       },
       "FACSBadLength", nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    SyntheticSet Set;
    C.Break(Set);
    AcpiTables View = ReadAcpiTables(Set.Memory, SyntheticSet::kRsdp);
    // Comparing the whole list also proves that one fault does not set off further findings.
    EXPECT_EQ(ProblemLabels(View), std::vector<std::string>{C.Label});
    // The RSDT comes after everything below the XSDT, so finding it shows the walk got past the
    // fault.
    EXPECT_NE(View.Find("RSDT"), nullptr);
    if (C.Missing != nullptr) {
      EXPECT_EQ(View.Find(C.Missing), nullptr);
    }
  }
}

TEST(AcpiTables, NoRsdpWhereThePointerLeads) {
  SyntheticSet Set;
  AcpiTables Unreadable = ReadAcpiTables(Set.Memory, 0x1000);
  EXPECT_FALSE(Unreadable.Rsdp);
  EXPECT_EQ(ProblemLabels(Unreadable), std::vector<std::string>{"RSDPUnreadable"});
  // This address is readable but holds another signature, which must be told apart from memory
  // that cannot be read.
  AcpiTables NotRsdp = ReadAcpiTables(Set.Memory, SyntheticSet::kXsdt);
  EXPECT_FALSE(NotRsdp.Rsdp);
  EXPECT_TRUE(NotRsdp.Tables.empty());
  EXPECT_EQ(ProblemLabels(NotRsdp), std::vector<std::string>{"RSDPBadSignature"});
}

TEST(AcpiTables, RootTablesThatNameEachOtherEndTheWalk) {
  SyntheticSet Set;
  std::vector<uint8_t> Body(16);
  Put64(Body, 0, SyntheticSet::kXsdt);  // itself
  Put64(Body, 8, SyntheticSet::kRsdp);  // not a table header
  Set.Memory.Add(SyntheticSet::kXsdt, MakeTable("XSDT", 1, Body));
  AcpiTables View = ReadAcpiTables(Set.Memory, SyntheticSet::kRsdp);
  EXPECT_EQ(View.Tables[0].Signature, "XSDT");
  // The XSDT lists itself, so a walk that forgot the addresses it had visited would list it again
  // or not end.
  EXPECT_EQ(std::count_if(View.Tables.begin(), View.Tables.end(), [](const Table &T) { return T.Signature == "XSDT"; }), 1);
}

}  // namespace
}  // namespace osview
