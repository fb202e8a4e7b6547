/*
 * Checks how the driver fills ACPI table headers and where the OEM fields come from, plus its byte
 * sum and byte comparison. Headers start out filled with 0xEE, so a field still reading 0xEE was
 * left alone. The fixtures differ in the board they boot: root tables take their OEM fields from a
 * firmware ID section when the board has a usable one, and the defaults otherwise.
 */
#include <CoreFixture.h>

#include <Core/OemIdentity.h>
#include <Core/TableHeader.h>
#include <Uefi/Protocol/FirmwareVolume2.h>

namespace core_test {
namespace {

std::string OemId(const EFI_ACPI_DESCRIPTION_HEADER &H) { return std::string(reinterpret_cast<const char *>(H.OemId), 6); }
std::string OemTableId(const EFI_ACPI_DESCRIPTION_HEADER &H) {
  return std::string(reinterpret_cast<const char *>(&H.OemTableId), 8);
}
// The explicit length keeps the two zero bytes at the end; without it the string would stop after
// six characters and never equal an eight-byte field.
const std::string DefaultTableId("Z O V \0\0", 8);

EFI_ACPI_DESCRIPTION_HEADER Marked() {
  EFI_ACPI_DESCRIPTION_HEADER H;
  std::memset(&H, 0xEE, sizeof(H));
  return H;
}

class TableHeaderTest : public BootedMachine {
 protected:
  explicit TableHeaderTest(host::Board B = host::DefaultBoard()) : BootedMachine(std::move(B)) {}
  EFI_ACPI_DESCRIPTION_HEADER Fill(const char *Signature, UINTN SpecVersion) {
    EFI_ACPI_DESCRIPTION_HEADER H = Marked();
    DRIVER_SYMBOL(P, FillTableHeader)(Sig(Signature), &H, SpecVersion);
    return H;
  }
  EFI_ACPI_DESCRIPTION_HEADER FillV1(const char *Signature) {
    EFI_ACPI_DESCRIPTION_HEADER H = Marked();
    DRIVER_SYMBOL(P, FillTableHeaderV1)(Sig(Signature), &H);
    return H;
  }
};

struct RevisionCase {
  const char *Signature;
  UINTN SpecVersion;
  UINT8 Revision;
  const char *CreatorId;
};

// The revision depends on both the signature and the specification version: APIC gives 1, 2 and 3
// for versions 2, 3 and 5. The 0xEE for the SSDT means that its Revision is not written.
TEST_F(TableHeaderTest, RevisionAndCreatorFollowTheSignature) {
  const RevisionCase Cases[] = {
      {"APIC", 2, 1, "ZOV "}, {"APIC", 3, 2, "ZOV "}, {"APIC", 5, 3, "ZOV "}, {"FACP", 2, 3, "ZOV "},
      {"FACP", 3, 4, "ZOV "}, {"SPCR", 4, 1, "ZOV "}, {"RSDT", 4, 1, "MSFT"}, {"XSDT", 3, 1, "ZOV "},
      {"SSDT", 4, 0xEE, "ZOV "},
  };
  for (const RevisionCase &C : Cases) {
    EFI_ACPI_DESCRIPTION_HEADER H = Fill(C.Signature, C.SpecVersion);
    SCOPED_TRACE(std::string(C.Signature) + " " + std::to_string(C.SpecVersion));
    EXPECT_EQ(H.Signature, Sig(C.Signature));
    EXPECT_EQ(H.Revision, C.Revision);
    EXPECT_EQ(H.CreatorId, Sig(C.CreatorId));
    EXPECT_EQ(H.CreatorRevision, 0x00010013u);
    EXPECT_EQ(H.OemRevision, 0x01072009u);
    EXPECT_EQ(H.Length, 0xEEEEEEEEu) << "Length is the caller's";
    EXPECT_EQ(H.Checksum, 0xEE) << "Checksum is the caller's";
  }
}

TEST_F(TableHeaderTest, ADsdtKeepsAllButSignatureAndOemFields) {
  EFI_ACPI_DESCRIPTION_HEADER H = Fill("DSDT", 2);
  // Starting from the same 0xEE pattern and setting three fields lets one comparison catch a write
  // to anything else.
  EFI_ACPI_DESCRIPTION_HEADER Expected = Marked();
  Expected.Signature = Sig("DSDT");
  std::memcpy(Expected.OemId, "QUOKKA", 6);
  std::memcpy(&Expected.OemTableId, DefaultTableId.data(), 8);
  EXPECT_EQ(std::memcmp(&H, &Expected, sizeof(H)), 0);
}

TEST_F(TableHeaderTest, VersionOneFormAndNullHeaders) {
  EFI_ACPI_DESCRIPTION_HEADER H = FillV1("APIC");
  EXPECT_EQ(H.Revision, 1);
  EXPECT_EQ(H.CreatorId, Sig("ZOV "));
  EXPECT_EQ(FillV1("RSDT").CreatorId, Sig("MSFT"));
  // A null header has to be ignored; the calls have no result to check, so returning is the test.
  DRIVER_SYMBOL(P, FillTableHeader)(Sig("APIC"), nullptr, 4);
  DRIVER_SYMBOL(P, FillTableHeaderV1)(Sig("APIC"), nullptr);
}

host::Board BoardWithFirmwareId(std::vector<EFI_GUID> OtherSubtypes) {
  host::Board B = host::DefaultBoard();
  host::FirmwareIdDesc Id;
  Id.OemId = "FIDOEM";
  Id.OemTableId = "FIDTABLE";
  Id.OtherSubtypes = std::move(OtherSubtypes);
  B.FirmwareId = Id;
  return B;
}

class FirmwareIdTest : public TableHeaderTest {
 protected:
  // The two sub-types here only need to differ from the firmware ID one, so that the search has
  // sections to pass over.
  FirmwareIdTest() : TableHeaderTest(BoardWithFirmwareId({gSetupVariableGuid, gIsaIrqMaskGuid})) {}
};

TEST_F(FirmwareIdTest, RootTablesFindTheRecordPastOtherSubtypes) {
  for (const char *Root : {"RSDT", "XSDT"}) {
    EFI_ACPI_DESCRIPTION_HEADER H = std::string(Root) == "RSDT" ? FillV1(Root) : Fill(Root, 3);
    EXPECT_EQ(OemId(H), "FIDOEM") << Root;
    EXPECT_EQ(OemTableId(H), "FIDTABLE") << Root;
  }
  for (const char *Other : {"SSDT", "FACP", "APIC", "DSDT"}) {
    EFI_ACPI_DESCRIPTION_HEADER H = Fill(Other, 4);
    EXPECT_EQ(OemId(H), "QUOKKA") << Other;
    EXPECT_EQ(OemTableId(H), DefaultTableId) << Other;
  }
}

TEST_F(FirmwareIdTest, TheSectionBufferIsReturnedToThePool) {
  host::MemorySnapshot Before = P.SnapshotMemory();
  FillV1("RSDT");
  EXPECT_TRUE(P.LeaksSince(Before).empty());
}

host::Board BoardWithoutFirmwareId() {
  host::Board B = host::DefaultBoard();
  B.FirmwareId.reset();
  return B;
}

class NoFirmwareIdTest : public TableHeaderTest {
 protected:
  NoFirmwareIdTest() : TableHeaderTest(BoardWithoutFirmwareId()) {}
};

TEST_F(NoFirmwareIdTest, RootTablesGetTheDefaults) {
  EFI_ACPI_DESCRIPTION_HEADER H = FillV1("RSDT");
  EXPECT_EQ(OemId(H), "QUOKKA");
  EXPECT_EQ(OemTableId(H), DefaultTableId);
  VOID *Data = nullptr;
  UINTN Size = 0;
  // The defaults go with a failed search, confirmed here by calling the search directly.
  EXPECT_TRUE(EFI_ERROR(
      DRIVER_SYMBOL(P, FindFreeformSubtypeSection)(&gFirmwareIdFileGuid, &gFirmwareIdSectionGuid, &Data, &Size)));
}

// A section with the right sub-type that ends before the OEM Table ID (bytes 75 to 82) is not
// used: its bytes past the end are never read.
TEST(FirmwareIdSection, ASectionTooShortForTheOemFieldsIsNotFound) {
  for (size_t Size : {16, 60, 82}) {
    // Each size gets a new machine, so a section added for one size cannot be found in the next
    // round. With 82 bytes the last one has index 81, one short of what the OEM Table ID needs.
    host::Machine M(BoardWithoutFirmwareId());
    host::Platform &P = M.platform();
    std::vector<uint8_t> Data(Size, 'X');
    std::memcpy(Data.data(), &gFirmwareIdSectionGuid, sizeof(EFI_GUID));
    P.AddFirmwareFile(gFirmwareIdFileGuid, {{EFI_SECTION_FREEFORM_SUBTYPE_GUID, Data}});
    ASSERT_EQ(M.Boot(), EFI_SUCCESS);
    host::MemorySnapshot Before = P.SnapshotMemory();
    EFI_ACPI_DESCRIPTION_HEADER H = Marked();
    DRIVER_SYMBOL(P, FillTableHeaderV1)(Sig("RSDT"), &H);
    EXPECT_EQ(OemId(H), "QUOKKA") << Size;
    EXPECT_EQ(OemTableId(H), DefaultTableId) << Size;
    EXPECT_TRUE(P.LeaksSince(Before).empty()) << Size;
  }
}

TEST_F(NoFirmwareIdTest, ASectionJustLongEnoughIsUsed) {
  // The OEM Table ID ends at byte 82, so 83 bytes is the smallest section that holds it.
  std::vector<uint8_t> Data(83, 'Y');
  std::memcpy(Data.data(), &gFirmwareIdSectionGuid, sizeof(EFI_GUID));
  P.AddFirmwareFile(gFirmwareIdFileGuid, {{EFI_SECTION_FREEFORM_SUBTYPE_GUID, Data}});
  EXPECT_EQ(OemId(FillV1("RSDT")), "YYYYYY");
  EXPECT_EQ(OemTableId(FillV1("RSDT")), "YYYYYYYY");
}

}  // namespace
}  // namespace core_test

namespace core_test {
namespace {

// The checksum and the byte comparison go eight bytes a step: every start, length and byte value
// gives what a byte loop gives, across the checksum's fold of its lanes every 128 words and the
// bytes left over at the end.
TEST_F(TableHeaderTest, ChecksumsAndComparisonsAgreeWithAByteLoop) {
  auto Sum8 = DRIVER_SYMBOL(P, CalculateSum8);
  auto Equal = DRIVER_SYMBOL(P, MemEqual);
  // The longest read starts at 7 and runs 4096 bytes, ending at 4103, inside the 4112 allocated.
  std::vector<uint8_t> Random(4096 + 16);
  // A fixed seed gives the same bytes on every run; the unsigned arithmetic wraps by definition.
  uint32_t Seed = 1;
  for (uint8_t &B : Random) B = static_cast<uint8_t>((Seed = Seed * 1103515245u + 12345u) >> 16);
  std::vector<size_t> Lengths;
  for (size_t L = 0; L <= 40; L++) Lengths.push_back(L);
  // 128 words of eight bytes are 1024 bytes, so these lengths run from 9 below the first fold to 9
  // above it.
  for (size_t L = 1015; L <= 1033; L++) Lengths.push_back(L);
  for (size_t L : {2047u, 2048u, 2049u, 4096u}) Lengths.push_back(L);
  // Bytes of 0xFF give the largest sums, the case most likely to overflow a lane between folds.
  for (const std::vector<uint8_t> &Source : {std::vector<uint8_t>(4096 + 16, 0xFF), Random}) {
    for (size_t Start = 0; Start < 8; Start++) {
      for (size_t Length : Lengths) {
        const uint8_t *Bytes = Source.data() + Start;
        EXPECT_EQ(Sum8(Bytes, Length), ByteSum(Bytes, Length)) << "start " << Start << ", length " << Length;
      }
    }
  }
  for (size_t Length : Lengths) {
    std::vector<uint8_t> A(Random.begin(), Random.begin() + Length), B = A;
    EXPECT_TRUE(Equal(A.data(), B.data(), Length)) << Length;
    for (size_t At = 0; At < Length; At++) {
      // One bit differs at a time and is then put back, so a miss at a single position shows. At
      // length 0 the loop does not run and only equality is checked.
      B[At] ^= 0x40;
      EXPECT_FALSE(Equal(A.data(), B.data(), Length)) << "length " << Length << ", byte " << At;
      B[At] ^= 0x40;
    }
  }
}

}  // namespace
}  // namespace core_test
