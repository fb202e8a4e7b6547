// ASCII paths and their AML NameStrings.
#include <Aml/AmlParse.h>
#include <Aml/AmlPath.h>

#include <AmlFixture.h>
#include <AmlTestBytes.h>

using amltest::Bytes;

namespace {

class AmlPath : public AmlFixture {
 protected:
  // The converted NameString with its NUL, or nothing for an invalid path.
  std::optional<Bytes> Convert(const std::string &Path) {
    UINT8 *Name = nullptr;
    EFI_STATUS Status = DRIVER(AmlAsciiPathToNameString)(Path.c_str(), &Name);
    if (Status == EFI_INVALID_PARAMETER) return std::nullopt;
    EXPECT_EQ(Status, EFI_SUCCESS);
    // Only the closing NUL is zero: a segment count is at least 3.
    size_t Length = 0;
    while (Name[Length] != 0) Length++;
    // The closing NUL is copied too, so the comparisons also check what ends the name. The name is
    // a pool allocation handed to the caller, so it is freed once copied.
    Bytes Out(Name, Name + Length + 1);
    DRIVER(FreePool)(Name);
    return Out;
  }
};

// Segments(3) gives A.A.A, using one-letter segments to reach a wanted count.
std::string Segments(size_t Count) {
  std::string Path;
  for (size_t Seg = 0; Seg < Count; Seg++) Path += Seg == 0 ? "A" : ".A";
  return Path;
}

TEST_F(AmlPath, SegmentLength) {
  // A segment ends at a dot or at the end of the text, so pci0.X gives 4. A length of 0 stands for
  // a bad segment: empty, longer than four characters, starting with a digit or holding a
  // character that names do not allow.
  struct Case {
    const char *Segment;
    UINT32 Length;
  } Cases[] = {{"A", 1}, {"_SB", 3}, {"PCI0", 4}, {"pci0.X", 4}, {"_", 1}, {"PCI01", 0}, {"0ABC", 0},
               {".A", 0}, {"", 0},   {"A-B", 0},  {"A B", 0},     {"^A", 0}, {"AB^", 0}};
  for (const Case &C : Cases) EXPECT_EQ(DRIVER(AmlAsciiSegmentLength)(C.Segment), C.Length) << C.Segment;
}

TEST_F(AmlPath, Conversion) {
  // Letters become upper case and short segments are filled with underscores to four bytes. One
  // segment stands alone, two follow 0x2E, and three or more follow 0x2F and their count, so a.b.c
  // becomes 0x2F 0x03 and twelve bytes before the NUL.
  struct Case {
    std::string Path;
    Bytes NameString;
  } Cases[] = {
      {"\\_SB.PCI0", {0x5C, 0x2E, '_', 'S', 'B', '_', 'P', 'C', 'I', '0', 0x00}},
      {"^^foo", {0x5E, 0x5E, 'F', 'O', 'O', '_', 0x00}},
      {"a.b.c", {0x2F, 0x03, 'A', '_', '_', '_', 'B', '_', '_', '_', 'C', '_', '_', '_', 0x00}},
      {"abc", {'A', 'B', 'C', '_', 0x00}},
      {"\\", {0x5C, 0x00}},
      {"^", {0x5E, 0x00}},
      {"", {0x00}},
      {"_SB.", {'_', 'S', 'B', '_', 0x00}},  // a dot after the last segment is ignored
      {"\\_SB_", {0x5C, '_', 'S', 'B', '_', 0x00}},
  };
  for (const Case &C : Cases) EXPECT_EQ(Convert(C.Path), C.NameString) << C.Path;
}

TEST_F(AmlPath, InvalidPaths) {
  const std::string Cases[] = {"ABCDE", "_SB..PCI0", ".PCI0", "_SB.0PCI", "_SB.P-CI", "\\^_SB", "\\\\_SB",
                               "^\\_SB", "_SB.PCI0..", ".", "\\.", "_SB\x2E\x2E", "\x2F\x03_SB_", "A B"};
  for (const std::string &Path : Cases) EXPECT_EQ(Convert(Path), std::nullopt) << Path;
}

TEST_F(AmlPath, SegmentCountLimit) {
  std::optional<Bytes> Most = Convert(Segments(AML_MAX_PATH_SEGMENTS));
  ASSERT_TRUE(Most.has_value());
  EXPECT_EQ((*Most)[0], AML_MULTI_NAME_PREFIX);
  EXPECT_EQ((*Most)[1], AML_MAX_PATH_SEGMENTS);
  // The prefix and the count take two bytes, each one-letter segment is padded to four, and one
  // NUL closes the name.
  EXPECT_EQ(Most->size(), 2u + 4u * AML_MAX_PATH_SEGMENTS + 1u);
  EXPECT_EQ(Convert(Segments(AML_MAX_PATH_SEGMENTS + 1)), std::nullopt);
}

TEST_F(AmlPath, RunningOutOfPoolIsReportedAndLeavesNothing) {
  size_t Before = Platform.LiveBlocks().size();
  Platform.FailAllocation(1);
  UINT8 *Name = nullptr;
  EXPECT_EQ(DRIVER(AmlAsciiPathToNameString)("\\_SB.PCI0", &Name), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Platform.LiveBlocks().size(), Before);
}

}  // namespace
