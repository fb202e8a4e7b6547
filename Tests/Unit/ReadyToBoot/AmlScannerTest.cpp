// The byte-pattern scanner: name segments, object kinds, PkgLengths, the edges of the body it
// is given, and integer constants rewritten inside their encoding.
#include <ReadyToBootFixture.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace r2b {
namespace {

class AmlScanner : public BootedBoard {
 protected:
  EFI_STATUS Find(Bytes &Table, const char *Name, UINT32 Kind, AML_OBJECT_LOCATION *Location) {
    return DRIVER(FindAmlObject)(Table.data() + HeaderSize, Table.size() - HeaderSize, Name, Kind, Location);
  }
  // Where the term found as Name of Kind ends, by its own PkgLength.
  const UINT8 *TermEnd(const AML_OBJECT_LOCATION &Location) {
    size_t OpcodeBytes = Location.TermStart[0] == 0x5B ? 2 : 1;
    return Location.TermStart + OpcodeBytes + Location.PkgLength;
  }
};

TEST_F(AmlScanner, FindNameSegPadsShortNamesAndMatchesBytesAnywhere) {
  Bytes Buffer = {'x', '_', 'S', '3', '_', 0x0D, 'S', 'S', '1', '_', 0x00, 'T', 'O', 'P', 'M'};
  auto Find = DRIVER(FindNameSeg);
  EXPECT_EQ(Find(Buffer.data(), "_S3", Buffer.size()), Buffer.data() + 1);
  EXPECT_EQ(Find(Buffer.data(), "SS1", Buffer.size()), Buffer.data() + 6);
  EXPECT_EQ(Find(Buffer.data(), "TOPM", Buffer.size()), Buffer.data() + 11) << "the last window counts";
  EXPECT_EQ(Find(Buffer.data(), "TOPM", Buffer.size() - 1), nullptr) << "a window must fit in the buffer";
  EXPECT_EQ(Find(Buffer.data(), "_S4", Buffer.size()), nullptr);
  EXPECT_EQ(Find(Buffer.data(), "_S3", 0), nullptr);
  EXPECT_EQ(Find(Buffer.data(), "TOPMX", Buffer.size()), nullptr) << "longer than one segment";
  EXPECT_EQ(Find(Buffer.data(), "", Buffer.size()), nullptr);
}

// The search takes eight bytes at a time: a segment at every position, among near misses that
// share its first characters, in buffers of every length up to past two words, is found where a
// plain window scan finds it.
TEST_F(AmlScanner, FindNameSegFindsWhatAWindowScanFinds) {
  auto Find = DRIVER(FindNameSeg);
  const std::string Pattern = "TOPM";
  for (size_t At = 0; At + Pattern.size() <= 27; At++) {
    const std::string Text = "TTOPTOTOPxTTOPTOPTOTOPxTTOP";
    Bytes Buffer(Text.begin(), Text.end());
    std::copy(Pattern.begin(), Pattern.end(), Buffer.begin() + At);
    for (size_t Length = 0; Length <= Buffer.size(); Length++) {
      const UINT8 *Expected = nullptr;
      for (size_t Window = 0; Window + 4 <= Length && Expected == nullptr; Window++) {
        if (std::equal(Pattern.begin(), Pattern.end(), Buffer.begin() + Window)) Expected = Buffer.data() + Window;
      }
      EXPECT_EQ(Find(Buffer.data(), "TOPM", Length), Expected) << "at " << At << ", length " << Length;
    }
  }
}

TEST_F(AmlScanner, NamesLongerThanOneSegmentAreRefused) {
  Bytes Table = LoadAml("Integers");
  AML_OBJECT_LOCATION Location;
  EXPECT_EQ(Find(Table, "IZERO", AML_KIND_NAME, &Location), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Find(Table, "", AML_KIND_NAME, &Location), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DRIVER(SetAmlNameValue)(Table.data() + HeaderSize, Table.size() - HeaderSize, "IZERO", 1),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Table, LoadAml("Integers"));
}

struct KindCase {
  const char *Name;
  UINT32 Kind;
  Bytes Opcode;
  bool Prefixed;      // the name carries a root or parent prefix
  size_t FixedBytes;  // between the segment and DataStart
  const char *Next;   // the object declared right after this term, or nullptr: the body's end
  UINT32 NextKind;
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const KindCase &Case, std::ostream *Out) { *Out << Case.Name; }

class AmlKinds : public AmlScanner, public ::testing::WithParamInterface<KindCase> {};

TEST_P(AmlKinds, LocatesTheTermItsNameAndItsData) {
  const KindCase &Case = GetParam();
  Bytes Table = LoadAml("Kinds");
  AML_OBJECT_LOCATION Location;
  ASSERT_EQ(Find(Table, Case.Name, Case.Kind, &Location), EFI_SUCCESS);
  EXPECT_EQ(Bytes(Location.TermStart, Location.TermStart + Case.Opcode.size()), Case.Opcode);
  const UINT8 *Segment = Location.NameStart + (Case.Prefixed ? 1 : 0);
  std::string Padded = Case.Name;
  Padded.resize(4, '_');
  EXPECT_EQ(std::string(Segment, Segment + 4), Padded);
  EXPECT_EQ(Location.DataStart, Segment + 4 + Case.FixedBytes);
  EXPECT_EQ(Location.Kind, Case.Kind);
  if (Case.Opcode == Bytes{0x08} || Case.Opcode == Bytes{0x5B, 0x80}) {
    EXPECT_EQ(Location.PkgLength, 0u);
  } else if (Case.Next == nullptr) {
    EXPECT_EQ(TermEnd(Location), Table.data() + Table.size());
  } else {
    AML_OBJECT_LOCATION Next;
    ASSERT_EQ(Find(Table, Case.Next, Case.NextKind, &Next), EFI_SUCCESS);
    EXPECT_EQ(TermEnd(Location), Next.TermStart) << "the PkgLength ends the term where the next begins";
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, AmlKinds,
    ::testing::Values(KindCase{"_SB", AML_KIND_SCOPE, {0x10}, false, 0, "KNAM", AML_KIND_NAME},
                      KindCase{"KNAM", AML_KIND_NAME, {0x08}, false, 0, nullptr, 0},
                      KindCase{"KCPU", AML_KIND_PROCESSOR, {0x5B, 0x83}, false, 6, "KTZN", AML_KIND_THERMAL_ZONE},
                      KindCase{"KTZN", AML_KIND_THERMAL_ZONE, {0x5B, 0x85}, false, 0, "KDEV", AML_KIND_DEVICE},
                      KindCase{"KDEV", AML_KIND_DEVICE, {0x5B, 0x82}, false, 0, "KMTH", AML_KIND_METHOD},
                      KindCase{"KMTH", AML_KIND_METHOD, {0x14}, false, 1, "KPWR", AML_KIND_POWER_RESOURCE},
                      KindCase{"KPWR", AML_KIND_POWER_RESOURCE, {0x5B, 0x84}, false, 3, "KOPR",
                               AML_KIND_OPERATION_REGION},
                      KindCase{"KOPR", AML_KIND_OPERATION_REGION, {0x5B, 0x80}, false, 0, nullptr, 0},
                      KindCase{"KPAR", AML_KIND_DEVICE, {0x5B, 0x82}, false, 0, nullptr, 0},
                      // The first KTZN is the thermal zone: passed over for a Scope, whose name
                      // carries the root prefix.
                      KindCase{"KTZN", AML_KIND_SCOPE, {0x10}, true, 0, "KDEV", AML_KIND_SCOPE},
                      KindCase{"KDEV", AML_KIND_SCOPE, {0x10}, true, 0, nullptr, 0}));

TEST_F(AmlScanner, ValuesThatAreNoKindAndWrongOpcodesFindNothing) {
  Bytes Table = LoadAml("Kinds");
  AML_OBJECT_LOCATION Location;
  for (UINT32 Kind : {0u, 2u, 10u, 0xFFFFFFFFu}) EXPECT_EQ(Find(Table, "KDEV", Kind, &Location), EFI_NOT_FOUND);
  EXPECT_EQ(Find(Table, "KDEV", AML_KIND_METHOD, &Location), EFI_NOT_FOUND);
  EXPECT_EQ(Find(Table, "KMTH", AML_KIND_NAME, &Location), EFI_NOT_FOUND);
  EXPECT_EQ(Find(Table, "NONE", AML_KIND_NAME, &Location), EFI_NOT_FOUND);
}

struct PkgLengthCase {
  Bytes Encoding;
  UINT64 Length;
};

// Test listings describe the case instead of dumping its bytes.
void PrintTo(const PkgLengthCase &Case, std::ostream *Out) { *Out << Case.Encoding.size() << "-byte encoding of " << Case.Length; }

class AmlPkgLengths : public AmlScanner, public ::testing::WithParamInterface<PkgLengthCase> {};

// A compiler emits the longer encodings only for large terms; the scanner reads the length
// without comparing it with the table.
TEST_P(AmlPkgLengths, DecodesOneToFourBytes) {
  Bytes Aml = {0x5B, 0x82};
  Aml.insert(Aml.end(), GetParam().Encoding.begin(), GetParam().Encoding.end());
  Aml.insert(Aml.end(), {'D', 'E', 'V', '0'});
  Bytes Table = MakeTable("DSDT", Aml);
  AML_OBJECT_LOCATION Location;
  ASSERT_EQ(Find(Table, "DEV0", AML_KIND_DEVICE, &Location), EFI_SUCCESS);
  EXPECT_EQ(Location.PkgLength, GetParam().Length);
  EXPECT_EQ(Location.TermStart, Table.data() + HeaderSize);
}

INSTANTIATE_TEST_SUITE_P(Encodings, AmlPkgLengths,
                         ::testing::Values(PkgLengthCase{{0x3F}, 0x3F}, PkgLengthCase{{0x4F, 0xFF}, 0xFFF},
                                           PkgLengthCase{{0x8A, 0x34, 0x12}, 0x1234A},
                                           PkgLengthCase{{0xC5, 0x78, 0x56, 0x34}, 0x3456785},
                                           PkgLengthCase{{0x7F, 0x01}, 0x1F}));

struct EdgeCase {
  const char *What;
  Bytes Buffer;       // the body starts at Skip
  size_t Skip;
  const char *Name;
  UINT32 Kind;
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const EdgeCase &Case, std::ostream *Out) { *Out << Case.What; }

class AmlBodyEdges : public AmlScanner, public ::testing::WithParamInterface<EdgeCase> {};

// Opcode bytes before the body, and fixed bytes after it, are not part of the object.
TEST_P(AmlBodyEdges, NeverLooksOutsideTheBody) {
  const EdgeCase &Case = GetParam();
  Bytes Buffer = Case.Buffer;
  AML_OBJECT_LOCATION Location;
  UINT8 *Body = Buffer.data() + Case.Skip;
  EXPECT_EQ(DRIVER(FindAmlObject)(Body, Buffer.size() - Case.Skip - 1, Case.Name, Case.Kind, &Location),
            EFI_NOT_FOUND)
      << Case.What;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, AmlBodyEdges,
    ::testing::Values(EdgeCase{"NameOp before the body", {0x08, 'N', 'A', 'M', '0', 0x00, 0xEE}, 1, "NAM0",
                               AML_KIND_NAME},
                      EdgeCase{"opcode and PkgLength before the body",
                               {0x5B, 0x82, 0x05, 'D', 'E', 'V', '0', 0xEE}, 3, "DEV0", AML_KIND_DEVICE},
                      EdgeCase{"extended prefix before the body",
                               {0x5B, 0x82, 0x05, 'D', 'E', 'V', '0', 0xEE}, 1, "DEV0", AML_KIND_DEVICE},
                      EdgeCase{"region prefix before the body", {0x5B, 0x80, 'R', 'E', 'G', '0', 0x01, 0xEE}, 1,
                               "REG0", AML_KIND_OPERATION_REGION},
                      EdgeCase{"method flags past the end", {0x14, 0x05, 'M', 'T', 'H', '0', 0x00}, 0, "MTH0",
                               AML_KIND_METHOD},
                      EdgeCase{"processor bytes past the end",
                               {0x5B, 0x83, 0x0B, 'C', 'P', 'U', '0', 0x01, 0x10, 0x04, 0x00, 0x00, 0x06}, 0, "CPU0",
                               AML_KIND_PROCESSOR}));

struct IntegerCase {
  const char *Name;
  UINT64 Value;
  EFI_STATUS Status;
  Bytes DataAfter;  // the data object's bytes afterwards; the rest of the table is unchanged
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const IntegerCase &Case, std::ostream *Out) { *Out << Case.Name; }

class AmlIntegers : public AmlScanner, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(AmlIntegers, RewritesTheConstantInsideItsEncoding) {
  const IntegerCase &Case = GetParam();
  Bytes Table = LoadAml("Integers");
  Bytes Expected = Table;
  if (!Case.DataAfter.empty()) {
    // The declaration, not the reference in SETW that follows a ByteConst 0x08 (0A 08 IWRD).
    size_t Declaration = 0;
    for (size_t Offset : Occurrences(Table, Case.Name))
      if (Table[Offset - 1] == 0x08 && Table[Offset - 2] != 0x0A) Declaration = Offset;
    ASSERT_NE(Declaration, 0u);
    std::copy(Case.DataAfter.begin(), Case.DataAfter.end(), Expected.begin() + Declaration + 4);
  }
  EXPECT_EQ(DRIVER(SetAmlNameValue)(Table.data() + HeaderSize, Table.size() - HeaderSize, Case.Name, Case.Value),
            Case.Status);
  EXPECT_EQ(Table, Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, AmlIntegers,
    ::testing::Values(IntegerCase{"IZER", 1, EFI_SUCCESS, {0x01}}, IntegerCase{"IZER", 2, EFI_INVALID_PARAMETER, {0x00}},
                      IntegerCase{"IONE", 0, EFI_SUCCESS, {0x00}}, IntegerCase{"IBYT", 1, EFI_SUCCESS, {0x0A, 0x01}},
                      IntegerCase{"IBYT", 0x1234, EFI_SUCCESS, {0x0A, 0x34}},
                      IntegerCase{"IWRD", 0x4C0F, EFI_SUCCESS, {0x0B, 0x0F, 0x4C}},
                      IntegerCase{"IDWD", 0, EFI_SUCCESS, {0x0C, 0, 0, 0, 0}},
                      IntegerCase{"IQWD", 0x0102030405060708, EFI_SUCCESS, {0x0E, 8, 7, 6, 5, 4, 3, 2, 1}},
                      IntegerCase{"IONS", 0, EFI_INVALID_PARAMETER, {0xFF}},
                      IntegerCase{"ISTR", 0, EFI_INVALID_PARAMETER, {0x0D, 'a', 'b', 0}},
                      IntegerCase{"IPKG", 0, EFI_INVALID_PARAMETER, {0x12}},
                      IntegerCase{"IMTH", 0, EFI_NOT_FOUND, {}}, IntegerCase{"NONE", 0, EFI_NOT_FOUND, {}}));

// Names set as a group, found in one walk, come out as one call per name in the same order
// leaves them: the same status, every name before the first that cannot be set written, none
// after it; a name given twice is written twice, the last value staying; groups larger than
// one walk takes are set as well.
TEST_F(AmlScanner, AGroupOfNamesIsSetAsOneCallPerNameSetsIt) {
  struct Case {
    const char *What;
    std::vector<const char *> Names;
    std::vector<UINT64> Values;
  } Cases[] = {
      {"every encoding", {"IQWD", "IZER", "IWRD", "IBYT", "IDWD", "IONE"}, {9, 1, 0x4C0F, 3, 7, 0}},
      {"a missing name stops the group", {"IBYT", "NONE", "IWRD"}, {3, 1, 2}},
      {"a constant that cannot hold the value", {"IWRD", "IZER", "IBYT"}, {2, 5, 4}},
      {"a name that is no segment", {"IDWD", "TOOLONG", "IBYT"}, {1, 1, 1}},
      {"a name twice", {"IBYT", "IWRD", "IBYT"}, {1, 2, 3}},
      {"more than one walk takes", {"IZER", "IONE", "IBYT", "IWRD", "IDWD", "IQWD", "IBYT", "IWRD", "IDWD", "IZER"},
       {1, 0, 2, 3, 4, 5, 6, 7, 8, 0}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Bytes OnePerName = LoadAml("Integers"), Group = OnePerName;
    EFI_STATUS Expected = EFI_SUCCESS;
    for (size_t Index = 0; Index < C.Names.size() && !EFI_ERROR(Expected); Index++) {
      Expected = DRIVER(SetAmlNameValue)(OnePerName.data() + HeaderSize, OnePerName.size() - HeaderSize, C.Names[Index],
                                         C.Values[Index]);
    }
    EXPECT_EQ(DRIVER(SetAmlNameValues)(Group.data() + HeaderSize, Group.size() - HeaderSize, C.Names.data(),
                                       C.Values.data(), C.Names.size()),
              Expected);
    EXPECT_EQ(Group, OnePerName);
  }
}

// A constant cut by the end of the body, or missing there, is refused, and the byte after the
// body stays.
TEST_F(AmlScanner, ConstantsCutByTheBodyEndAreRefused) {
  for (Bytes Buffer : {Bytes{0x08, 'W', 'R', 'D', '0', 0x0B, 0x34, 0xEE}, Bytes{0x08, 'N', 'O', 'D', 'T', 0xEE}}) {
    Bytes Before = Buffer;
    const char *Name = reinterpret_cast<const char *>(&Buffer[1]);
    std::string Segment(Name, 4);
    EXPECT_TRUE(EFI_ERROR(DRIVER(SetAmlNameValue)(Buffer.data(), Buffer.size() - 1, Segment.c_str(), 0x1234)));
    EXPECT_EQ(Buffer, Before);
  }
}

}  // namespace
}  // namespace r2b
