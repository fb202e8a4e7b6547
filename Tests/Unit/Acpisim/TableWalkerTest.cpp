/*
 * Checks which tables WalkAcpiTables finds from an RSDP address, in what order, and which problems
 * it reports. A test builds a SyntheticSet, may lay changed bytes over one of its addresses, walks
 * the memory and looks at the resulting AcpiView. Where a test uses fixed positions in
 * View.Tables, they follow the walk order: a root table, then each table it names, with a FADT's
 * DSDT and FACS right behind it.
 */
#include <SyntheticTables.h>

#include <TableWalker.h>

#include <gtest/gtest.h>

namespace acpisim {
namespace {

using testing::MakeTable;
using testing::Put64;
using testing::SyntheticSet;

// Pairs the address with the signature because the set has two FACP and two FACS tables, which the
// signature alone cannot tell apart.
std::vector<std::pair<std::string, uint64_t>> Listed(const AcpiView &View) {
  std::vector<std::pair<std::string, uint64_t>> Result;
  for (const FoundTable &Table : View.Tables) Result.emplace_back(Table.Signature, Table.Address);
  return Result;
}

// One match among the problems is enough, so a case may cause further reports without failing.
bool HasProblem(const AcpiView &View, const std::string &Piece) {
  for (const std::string &Problem : View.Problems)
    if (Problem.find(Piece) != std::string::npos) return true;
  return false;
}

TEST(TableWalker, FollowsXsdtThenRsdtInTheOrderAnOsLogsThem) {
  SyntheticSet Set;
  AcpiView View = WalkAcpiTables(Set.Memory, SyntheticSet::kRsdp);
  ASSERT_TRUE(View.Rsdp);
  EXPECT_EQ(View.Rsdp->Bytes.size(), 36u);
  // The 2.0 FADT through its X_ fields, the 1.0 FADT (named only by the RSDT) through its 32-bit
  // fields; the shared DSDT, MADT and SSDT once each.
  std::vector<std::pair<std::string, uint64_t>> Expected = {
      {"XSDT", SyntheticSet::kXsdt}, {"FACP", SyntheticSet::kFadt}, {"DSDT", SyntheticSet::kDsdt},
      {"FACS", SyntheticSet::kFacs}, {"APIC", SyntheticSet::kMadt}, {"SSDT", SyntheticSet::kSsdt},
      {"RSDT", SyntheticSet::kRsdt}, {"FACP", SyntheticSet::kFadt10}, {"FACS", SyntheticSet::kFacs10}};
  EXPECT_EQ(Listed(View), Expected);
  EXPECT_TRUE(View.Problems.empty()) << View.Problems.front();
  EXPECT_EQ(FindTable(View, "APIC")->Bytes, SyntheticSet::Madt());
}

TEST(TableWalker, RevisionZeroRsdpUsesTheRsdtOnly) {
  SyntheticSet Set;
  std::vector<uint8_t> Rsdp = testing::MakeRsdp(static_cast<uint32_t>(SyntheticSet::kRsdt), SyntheticSet::kXsdt);
  // Revision 0 ends the structure at 20 bytes: the XSDT address still lies in memory at offset 24
  // but must not be followed.
  Rsdp[15] = 0;
  testing::FixChecksum(Rsdp, 8, 20);
  // The set already put an RSDP here; the test counts on the newer bytes being the ones read.
  Set.Memory.Add(SyntheticSet::kRsdp, Rsdp);
  AcpiView View = WalkAcpiTables(Set.Memory, SyntheticSet::kRsdp);
  ASSERT_TRUE(View.Rsdp);
  EXPECT_EQ(View.Rsdp->Bytes.size(), 20u);
  ASSERT_FALSE(View.Tables.empty());
  EXPECT_EQ(View.Tables[0].Signature, "RSDT");
  EXPECT_EQ(FindTable(View, "XSDT"), nullptr);
}

TEST(TableWalker, ShortFadtFallsBackToThe32BitPointers) {
  SyntheticSet Set;
  // A table of 116 bytes ends before the X_ fields at 132 and 140, so MakeFadt stores the
  // addresses at 36 and 40. XSDT and FADT take positions 0 and 1, leaving 2 and 3 for the DSDT and
  // FACS.
  Set.Memory.Add(SyntheticSet::kFadt, testing::MakeFadt(3, 116, SyntheticSet::kDsdt, SyntheticSet::kFacs));
  AcpiView View = WalkAcpiTables(Set.Memory, SyntheticSet::kRsdp);
  ASSERT_GE(View.Tables.size(), 4u);
  EXPECT_EQ(View.Tables[2].Address, SyntheticSet::kDsdt);
  EXPECT_EQ(View.Tables[3].Address, SyntheticSet::kFacs);
}

TEST(TableWalker, ZeroXFieldsFallBackToThe32BitPointers) {
  SyntheticSet Set;
  // Long enough to have the X_ fields, but both hold 0. The 32-bit addresses are written in by
  // hand, which changes the sum, so the checksum is set again.
  std::vector<uint8_t> Fadt = testing::MakeFadt(4, 244, 0, 0);
  testing::Put32(Fadt, 36, static_cast<uint32_t>(SyntheticSet::kFacs));
  testing::Put32(Fadt, 40, static_cast<uint32_t>(SyntheticSet::kDsdt));
  testing::FixChecksum(Fadt, 9, Fadt.size());
  Set.Memory.Add(SyntheticSet::kFadt, Fadt);
  AcpiView View = WalkAcpiTables(Set.Memory, SyntheticSet::kRsdp);
  EXPECT_EQ(View.Tables[2].Address, SyntheticSet::kDsdt);
  EXPECT_EQ(View.Tables[3].Address, SyntheticSet::kFacs);
}

// Faults an OS survives: each is reported and the walk goes on with what it can read.
TEST(TableWalker, ReportsBrokenTablesAndKeepsWalking) {
  struct Case {
    const char *Name;
    void (*Break)(SyntheticSet &);
    const char *Problem;
    const char *Missing;  // signature that is no longer listed, or nullptr
  } Cases[] = {
      {"null XSDT entry",
       [](SyntheticSet &Set) {
         std::vector<uint8_t> Body(16);
         Put64(Body, 0, SyntheticSet::kFadt);
         Set.Memory.Add(SyntheticSet::kXsdt, MakeTable("XSDT", 1, Body));
       },
       "XSDT has a null entry", nullptr},
      {"entry into nowhere",
       [](SyntheticSet &Set) {
         std::vector<uint8_t> Body(8);
         Put64(Body, 0, 0x12345678000);
         Set.Memory.Add(SyntheticSet::kXsdt, MakeTable("XSDT", 1, Body));
       },
       "table at 0x0000012345678000 is not readable", nullptr},
      {"bad checksum",
       [](SyntheticSet &Set) {
         std::vector<uint8_t> Ssdt = MakeTable("SSDT", 2, {0x08, 'S', 'S', '1', '_', 0x01});
         // Flipping the lowest bit of the checksum moves the table's sum from 0 to 1 or 255.
         Ssdt[9] ^= 1;
         Set.Memory.Add(SyntheticSet::kSsdt, Ssdt);
       },
       "SSDT at 0x000000003F7E5000 has a bad checksum", nullptr},
      {"zero length",
       [](SyntheticSet &Set) {
         std::vector<uint8_t> Ssdt = MakeTable("SSDT", 2, {});
         // Even the smallest table has 36 bytes, its header, so a Length of 0 cannot be right.
         testing::Put32(Ssdt, 4, 0);
         Set.Memory.Add(SyntheticSet::kSsdt, Ssdt);
       },
       "SSDT at 0x000000003F7E5000 has a bad length 0", "SSDT"},
      {"length past memory",
       [](SyntheticSet &Set) {
         std::vector<uint8_t> Ssdt = MakeTable("SSDT", 2, {});
         // The region holds 36 bytes, and the set has nothing in the 4060 that would follow.
         testing::Put32(Ssdt, 4, 4096);
         Set.Memory.Add(SyntheticSet::kSsdt, Ssdt);
       },
       "runs past readable memory", "SSDT"},
      {"wrong DSDT signature",
       [](SyntheticSet &Set) { Set.Memory.Add(SyntheticSet::kDsdt, MakeTable("SSDT", 2, {})); },
       "expected DSDT at 0x000000003F7E3000, found 'SSDT'", nullptr},
      {"FACS garbage length",
       [](SyntheticSet &Set) {
         std::vector<uint8_t> Facs = testing::MakeFacs(2);
         testing::Put32(Facs, 4, 0xFFFFFFFF);
         Set.Memory.Add(SyntheticSet::kFacs, Facs);
       },
       "FACS at 0x000000003F7F0000 has a bad length", nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    SyntheticSet Set;
    C.Break(Set);
    AcpiView View = WalkAcpiTables(Set.Memory, SyntheticSet::kRsdp);
    // The text is built only when the check fails, perhaps with no problem reported at all, when
    // front() would have nothing to return.
    EXPECT_TRUE(HasProblem(View, C.Problem)) << (View.Problems.empty() ? "no problems" : View.Problems.front());
    // The RSDT is walked after what the XSDT names, so finding it shows that the walk got past the
    // broken spot.
    EXPECT_NE(FindTable(View, "RSDT"), nullptr);
    if (C.Missing != nullptr) {
      // Both root tables name the SSDT, so neither way to it may list it.
      EXPECT_EQ(FindTable(View, C.Missing), nullptr);
    }
  }
}

TEST(TableWalker, NoRsdpWhereThePointerLeads) {
  SyntheticSet Set;
  AcpiView Unreadable = WalkAcpiTables(Set.Memory, 0x1000);
  EXPECT_FALSE(Unreadable.Rsdp);
  EXPECT_TRUE(HasProblem(Unreadable, "RSDP at 0x0000000000001000 is not readable"));
  // Readable memory this time, but it starts with "XSDT" where "RSD PTR " is needed.
  AcpiView NotRsdp = WalkAcpiTables(Set.Memory, SyntheticSet::kXsdt);
  EXPECT_FALSE(NotRsdp.Rsdp);
  EXPECT_TRUE(NotRsdp.Tables.empty());
  EXPECT_TRUE(HasProblem(NotRsdp, "no RSDP signature"));
}

TEST(TableWalker, RootTablesThatNameEachOtherEndTheWalk) {
  SyntheticSet Set;
  std::vector<uint8_t> Body(16);
  // Without a record of the tables already seen, this entry would lead back here forever.
  Put64(Body, 0, SyntheticSet::kXsdt);  // itself
  // Read as a table header, the "PTR " of the RSDP's signature falls on the Length field and gives
  // 0x20525450, over 500 million bytes.
  Put64(Body, 8, SyntheticSet::kRsdp);  // not a table header
  Set.Memory.Add(SyntheticSet::kXsdt, MakeTable("XSDT", 1, Body));
  AcpiView View = WalkAcpiTables(Set.Memory, SyntheticSet::kRsdp);
  EXPECT_EQ(View.Tables[0].Signature, "XSDT");
  EXPECT_EQ(std::count_if(View.Tables.begin(), View.Tables.end(), [](const FoundTable &T) { return T.Signature == "XSDT"; }), 1);
}

}  // namespace
}  // namespace acpisim
