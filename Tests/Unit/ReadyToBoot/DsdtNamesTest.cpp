// The DSDT name patching: withheld sleep states hidden, the integer names set, the checksum
// refreshed; and the default board's DSDT declaring what that patching relies on.
#include <ReadyToBootFixture.h>

#include <ReadyToBoot/AmlDeclarations.h>
#include <Tables/FacsBuilder.h>

#include <optional>
#include <vector>

namespace r2b {
namespace {

// The integer constant of the first `Name (Segment, ...)`, read without the driver's scanner.
std::optional<uint64_t> NameInteger(const Bytes &Table, const char *Segment) {
  for (size_t Offset : Occurrences(Table, Segment)) {
    if (Table[Offset - 1] != 0x08) continue;
    const uint8_t *Data = &Table[Offset + 4];
    size_t Width = Data[0] == 0x0A ? 1 : Data[0] == 0x0B ? 2 : Data[0] == 0x0C ? 4 : Data[0] == 0x0E ? 8 : 0;
    if (Data[0] <= 0x01) return Data[0];
    if (Width == 0) return std::nullopt;
    uint64_t Value = 0;
    for (size_t I = Width; I > 0; I--) Value = (Value << 8) | Data[I];
    return Value;
  }
  return std::nullopt;
}

class DsdtNames : public BootedBoard {
 protected:
  EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE *Facs(bool V20) {
    return V20 ? *DRIVER(gFacs20) : *DRIVER(gFacs10);
  }
  READY_TO_BOOT_CONTEXT Context{};
};

struct ChoiceCase {
  UINT8 S1, S3, S4;
  UINT16 SioStatus;
  UINT32 Topm;
};

// Test listings describe the case instead of dumping its bytes.
void PrintTo(const ChoiceCase &Case, std::ostream *Out) {
  *Out << "S1 " << int(Case.S1) << " S3 " << int(Case.S3) << " S4 " << int(Case.S4) << " IOST 0x" << std::hex
       << Case.SioStatus << " TOPM 0x" << Case.Topm << std::dec;
}

class DsdtNameChoices : public DsdtNames, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(DsdtNameChoices, CarryTheContextIntoTheBoardDsdt) {
  const ChoiceCase &Case = GetParam();
  Bytes Dsdt = LoadAml("DefaultBoard");
  Context = {nullptr, Header(Dsdt), Case.S1, 0, Case.S3, Case.S4, Case.Topm, Case.SioStatus};
  ASSERT_EQ(DRIVER(PatchDsdtNames)(&Context), EFI_SUCCESS);

  EXPECT_EQ(Occurrences(Dsdt, "_S1_").empty(), Case.S1 == 0);
  EXPECT_EQ(Occurrences(Dsdt, "XS1_").size(), Case.S1 == 0 ? 1u : 0u);
  EXPECT_EQ(Occurrences(Dsdt, "_S3_").empty(), Case.S3 == 0);
  EXPECT_EQ(Occurrences(Dsdt, "_S4_").empty(), Case.S4 == 0);
  EXPECT_EQ(Occurrences(Dsdt, "_S5_").size(), 1u) << "_S5 is never hidden";
  EXPECT_EQ(NameInteger(Dsdt, "SS1_"), Case.S1);
  EXPECT_EQ(NameInteger(Dsdt, "SS2_"), 0u);
  EXPECT_EQ(NameInteger(Dsdt, "SS3_"), Case.S3);
  EXPECT_EQ(NameInteger(Dsdt, "SS4_"), Case.S4);
  EXPECT_EQ(NameInteger(Dsdt, "IOST"), Case.SioStatus);
  EXPECT_EQ(NameInteger(Dsdt, "TOPM"), Case.Topm);
  EXPECT_EQ(Dsdt.size(), LoadAml("DefaultBoard").size());
  EXPECT_EQ(TableSum(Header(Dsdt)), 0);
}

INSTANTIATE_TEST_SUITE_P(Choices, DsdtNameChoices,
                         ::testing::Values(ChoiceCase{0, 0, 0, 0, 0}, ChoiceCase{1, 1, 1, 0x4C0F, 0},
                                           ChoiceCase{1, 0, 0, 0x0001, 0}, ChoiceCase{1, 1, 0, 0xFFFF, 0},
                                           ChoiceCase{0, 0, 1, 0x0400, 0x7F000000}));

// IOST as Zero cannot hold 0x0401: the names after it keep their values, TOPM before it is set,
// the checksum is still refreshed, and the other DSDT is not visited.
TEST_F(DsdtNames, AFailingNameStopsThePatchButNotTheChecksum) {
  Bytes Dsdt20 = LoadAml("IostZero");
  Bytes Dsdt10 = LoadAml("DefaultBoard");
  const Bytes Untouched = Dsdt10;
  Context = {Header(Dsdt10), Header(Dsdt20), 0, 0, 0, 0, 0, 0x0401};
  EXPECT_EQ(DRIVER(PatchDsdtNames)(&Context), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NameInteger(Dsdt20, "TOPM"), 0u);
  EXPECT_EQ(NameInteger(Dsdt20, "IOST"), 0u);
  for (const char *Name : {"SS1_", "SS2_", "SS3_", "SS4_"}) EXPECT_EQ(NameInteger(Dsdt20, Name), 1u) << Name;
  EXPECT_TRUE(Occurrences(Dsdt20, "_S3_").empty()) << "sleep states are hidden before the names are set";
  EXPECT_EQ(TableSum(Header(Dsdt20)), 0);
  EXPECT_EQ(Dsdt10, Untouched);
}

TEST_F(DsdtNames, BothDsdtsArePatched) {
  Bytes Dsdt20 = LoadAml("DefaultBoard");
  Bytes Dsdt10 = LoadAml("EarlyReferences");
  Context = {Header(Dsdt10), Header(Dsdt20), 1, 0, 1, 1, 0, 0x4C0F};
  ASSERT_EQ(DRIVER(PatchDsdtNames)(&Context), EFI_SUCCESS);
  for (Bytes *Dsdt : {&Dsdt20, &Dsdt10}) {
    EXPECT_EQ(NameInteger(*Dsdt, "IOST"), 0x4C0Fu);
    EXPECT_EQ(NameInteger(*Dsdt, "SS4_"), 1u);
    EXPECT_EQ(TableSum(Header(*Dsdt)), 0);
  }
}

// The withheld sleep states are hidden in one walk: it hides what a walk per name hides, in
// tables whose declarations nest, come after references, or stand in device bodies; names that
// are no segment are passed over, a name given twice is hidden once, and more names than one walk
// looks for are all hidden.
TEST_F(DsdtNames, OneWalkHidesWhatAWalkPerNameHides) {
  const std::vector<std::vector<const char *>> NameSets = {
      {"_S3", "_S1", "_S4"},
      {"_S4"},
      {"_PRS", "_S3", "_STA"},
      {"TOOLONG", "_S1", "_S1", ""},
      {"_S1", "_S2", "_S3", "_S4", "_S5", "_HID", "_UID", "_ADR", "_STA", "_PRS", "_CRS"}};
  for (const char *Aml : {"DefaultBoard", "EarlyReferences", "Kinds", "SuperIo"}) {
    for (const auto &Names : NameSets) {
      for (BOOLEAN Nested : {TRUE, FALSE}) {
        SCOPED_TRACE(std::string(Aml) + ", " + std::to_string(Names.size()) + " names, nested " + std::to_string(Nested));
        Bytes PerName = LoadAml(Aml), OneWalk = PerName;
        UINTN Expected = 0;
        for (const char *Name : Names) {
          Expected += DRIVER(HideAmlDeclarations)(PerName.data() + HeaderSize, PerName.size() - HeaderSize, Name, Nested);
        }
        EXPECT_EQ(DRIVER(HideAmlDeclarationsOf)(OneWalk.data() + HeaderSize, OneWalk.size() - HeaderSize, Names.data(),
                                                Names.size(), Nested),
                  Expected);
        EXPECT_EQ(OneWalk, PerName);
      }
    }
  }
}

// A method that reads \_S3 comes before the Name declaring it, and a string holds the same
// segment: only the declaration is hidden, on the first run and on every run after it.
TEST_F(DsdtNames, OnlyTheDeclarationOfAWithheldSleepStateIsHidden) {
  Bytes Dsdt = LoadAml("EarlyReferences");
  const std::vector<size_t> S3 = Occurrences(Dsdt, "_S3_");
  ASSERT_EQ(S3.size(), 3u);
  const std::vector<size_t> Topm = Occurrences(Dsdt, "TOPM");
  ASSERT_EQ(Dsdt[Topm[0] - 2], 0x14) << "the method comes first";
  Context = {nullptr, Header(Dsdt), 1, 0, 0, 1, 0, 0};
  for (int Run = 1; Run <= 3; Run++) {
    ASSERT_EQ(DRIVER(PatchDsdtNames)(&Context), EFI_SUCCESS);
    EXPECT_EQ(Dsdt[S3[0]], '_') << "the reference, run " << Run;
    EXPECT_EQ(Dsdt[S3[1]], 'X') << "the declaration, run " << Run;
    EXPECT_EQ(Dsdt[S3[2]], '_') << "the string, run " << Run;
  }
  EXPECT_EQ(NameInteger(Dsdt, "TOPM"), 0u);
  EXPECT_EQ(Occurrences(Dsdt, "TOPM"), Topm);
}

TEST_F(DsdtNames, OnlyADsdtIsPatched) {
  Bytes Ssdt = LoadAml("DefaultBoard");
  std::memcpy(Ssdt.data(), "SSDT", 4);
  Bytes Before = Ssdt;
  EXPECT_EQ(DRIVER(SetDsdtNameValue)(Header(Ssdt), "IOST", 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Ssdt, Before);
  Context = {nullptr, Header(Ssdt), 1, 0, 1, 1, 0, 0};
  EXPECT_EQ(DRIVER(PatchDsdtNames)(&Context), EFI_INVALID_PARAMETER);
  EXPECT_EQ(TableSum(Header(Ssdt)), 0);
}

TEST_F(DsdtNames, NoDsdtChangesNothing) {
  UINT32 Before20 = Facs(true)->HardwareSignature, Before10 = Facs(false)->HardwareSignature;
  EXPECT_EQ(DRIVER(PatchDsdtNames)(&Context), EFI_SUCCESS);
  EXPECT_EQ(Facs(true)->HardwareSignature, Before20);
  EXPECT_EQ(Facs(false)->HardwareSignature, Before10);
}

// The compiler always takes the smallest encoding, so the board's placeholders must be wide
// enough for every value the firmware writes, and each name must be found at its declaration.
TEST(DefaultBoardDsdt, DeclaresWhatReadyToBootPatches) {
  Bytes Dsdt = LoadAml("DefaultBoard");
  EXPECT_EQ(Header(Dsdt)->Revision, 2) << "64-bit integers";
  auto DataOpcode = [&](const char *Segment) { return Dsdt[Occurrences(Dsdt, Segment).at(0) + 4]; };
  EXPECT_EQ(DataOpcode("TOPM"), 0x0C) << "DWordPrefix";
  EXPECT_EQ(DataOpcode("IOST"), 0x0B) << "WordPrefix";
  for (const char *Name : {"SS1_", "SS2_", "SS3_", "SS4_"}) EXPECT_LE(DataOpcode(Name), 0x01) << Name;
  for (const char *Name : {"TOPM", "IOST", "SS1_", "SS2_", "SS3_", "SS4_", "_S1_", "_S3_", "_S4_", "_S5_"}) {
    EXPECT_EQ(Dsdt[Occurrences(Dsdt, Name).at(0) - 1], 0x08) << Name << " first occurs as its Name declaration";
  }
}

class DefaultBoardDevices : public BootedBoard {};

TEST_F(DefaultBoardDevices, EverySuperIoDeviceHasAPrsInItsBody) {
  Bytes Dsdt = LoadAml("DefaultBoard");
  UINT8 *Body = Dsdt.data() + HeaderSize;
  ASSERT_FALSE(Machine.board().SuperIo.empty());
  for (const auto &Device : Machine.board().SuperIo) {
    AML_OBJECT_LOCATION Location;
    ASSERT_EQ(DRIVER(FindAmlObject)(Body, Dsdt.size() - HeaderSize, Device.AslName.c_str(), AML_KIND_DEVICE, &Location),
              EFI_SUCCESS)
        << Device.AslName;
    UINT8 *End = Location.TermStart + 2 + Location.PkgLength;
    EXPECT_NE(DRIVER(FindNameSeg)(Location.DataStart, "_PRS", End - Location.DataStart), nullptr) << Device.AslName;
  }
}

}  // namespace
}  // namespace r2b
