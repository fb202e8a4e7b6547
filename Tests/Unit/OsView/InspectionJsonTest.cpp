#include <SyntheticTables.h>

#include <OsView/Checks.h>
#include <OsView/InspectionJson.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace osview {
namespace {

using testing::SyntheticSet;

// Without a first MiB there is no MP table: "mp" is null, while the tables, the FADT's pointers
// and the MADT's structures stand as the reader decoded them.
TEST(InspectionJson, TablesWithoutAnMpTable) {
  SyntheticSet Set;
  Inspection Result = Inspect(Set.Memory, SyntheticSet::kRsdp, {}, false);
  nlohmann::json Facts = nlohmann::json::parse(FormatInspectionJson(Result, Result.All));
  EXPECT_TRUE(Facts["mp"].is_null());
  EXPECT_EQ(Facts["xsdtEntries"], (std::vector<uint64_t>{SyntheticSet::kFadt, SyntheticSet::kMadt, SyntheticSet::kSsdt}));
  EXPECT_EQ(Facts["rsdtEntries"], (std::vector<uint64_t>{SyntheticSet::kFadt10, SyntheticSet::kMadt, SyntheticSet::kSsdt}));
  ASSERT_EQ(Facts["tables"][1]["signature"], "FACP");
  EXPECT_EQ(Facts["tables"][1]["dsdt"], SyntheticSet::kDsdt);
  EXPECT_EQ(Facts["tables"][1]["facs"], SyntheticSet::kFacs);
  const nlohmann::json &Processors = Facts["madt"]["processors"];
  ASSERT_EQ(Processors.size(), 3u);
  EXPECT_EQ(Processors[1], (nlohmann::json{{"apicId", 2}, {"uid", 1}, {"enabled", false}, {"x2apic", false}}));
  EXPECT_EQ(Processors[2], (nlohmann::json{{"apicId", 0x100}, {"uid", 2}, {"enabled", true}, {"x2apic", true}}));
  EXPECT_EQ(Facts["madt"]["ioapics"][1], (nlohmann::json{{"id", 9}, {"address", 0xFEC01000u}, {"gsiBase", 24}, {"sapic", false}}));
}

// Nothing to read gives null and empty members, and findings that quote any bytes stay JSON.
TEST(InspectionJson, NothingReadAndOddBytesInFindings) {
  Inspection Result = Inspect(RegionMemory(), std::nullopt, {}, false);
  Findings All = Result.All;
  AddWarning(All, "Odd", "A\"B\\", std::string("quote \" backslash \\ newline \n nul ") + '\0' + " high \xFF");
  nlohmann::json Facts = nlohmann::json::parse(FormatInspectionJson(Result, All));
  EXPECT_TRUE(Facts["madt"].is_null());
  EXPECT_TRUE(Facts["mp"].is_null());
  EXPECT_TRUE(Facts["tables"].empty());
  EXPECT_EQ(Facts["findings"][0]["label"], "RSDPNotFound");
  EXPECT_EQ(Facts["errors"], 1);
  EXPECT_EQ(Facts["warnings"], 1);
  EXPECT_EQ(Facts["findings"][1]["table"], "A\"B\\");
  EXPECT_EQ(Facts["findings"][1]["message"], std::string("quote \" backslash \\ newline \n nul ") + '\0' + " high \u00FF");
}

}  // namespace
}  // namespace osview
