// Recognising and measuring AML terms over byte sequences.
#include <Aml/AmlParse.h>

#include <AmlFixture.h>
#include <AmlTestBytes.h>

#include <set>

using amltest::Bytes;

namespace {

class AmlParse : public AmlFixture {
 protected:
  // The full length goes along with the bytes, because the lookup must know whether a byte follows
  // an extension prefix. The result is null when no record matches.
  const AML_OPCODE_RECORD *Record(const Bytes &Term) { return DRIVER(AmlFindOpcodeRecord)(Term.data(), Term.size()); }
};

// What a plain scan of the table from its first record finds.
const AML_OPCODE_RECORD *LinearLookup(const AML_OPCODE_RECORD (&Table)[AML_OPCODE_RECORD_COUNT], const uint8_t *Term,
                                      uint64_t BytesLeft) {
  // The empty check comes first, so Term[0] is not read when there is no byte. An extension prefix
  // alone names no opcode, as its second byte decides which one it is.
  if (BytesLeft == 0 || (Term[0] == AML_EXT_OP_PREFIX && BytesLeft < 2)) return nullptr;
  // One-byte opcodes are looked up with sub-opcode 0, so whatever follows them has no influence:
  // 0x08 0x41 and 0x08 0x00 give the same result.
  uint8_t Sub = Term[0] == AML_EXT_OP_PREFIX ? Term[1] : 0;
  for (const AML_OPCODE_RECORD &Entry : Table) {
    if (Entry.Opcode == Term[0] && Entry.SubOpcode == Sub) return &Entry;
  }
  return nullptr;
}

// Tries all 256 single bytes and all 65536 pairs and compares record addresses, so the indexed
// lookup must return the very record the scan meets first, or null where it finds none.
TEST_F(AmlParse, IndexedLookupFindsWhatALinearScanFinds) {
  const auto &Table = *DRIVER(gAmlOpcodeTable);
  auto Find = DRIVER(AmlFindOpcodeRecord);
  // Holds each record once however many pairs lead to it. A second record with the same opcode and
  // sub-opcode would not be returned by the scan, so the set would end up smaller than the table.
  std::set<const AML_OPCODE_RECORD *> Reached;
  for (unsigned First = 0; First < 256; First++) {
    uint8_t One[1] = {static_cast<uint8_t>(First)};
    ASSERT_EQ(Find(One, 1), LinearLookup(Table, One, 1)) << "byte " << First;
    for (unsigned Second = 0; Second < 256; Second++) {
      uint8_t Two[2] = {static_cast<uint8_t>(First), static_cast<uint8_t>(Second)};
      const AML_OPCODE_RECORD *Expected = LinearLookup(Table, Two, 2);
      ASSERT_EQ(Find(Two, 2), Expected) << "bytes " << First << " " << Second;
      if (Expected != nullptr) Reached.insert(Expected);
    }
  }
  EXPECT_EQ(Reached.size(), size_t{AML_OPCODE_RECORD_COUNT});  // no record shadowed by another
}

TEST_F(AmlParse, BytesWithoutARecord) {
  // 0x5B needs a second byte that names an extended opcode, so it fails both alone and before
  // 0x00, 0x34 or 0xFF. 0x30 and 0x39 are the digits 0 and 9, which cannot begin a name.
  const Bytes Cases[] = {{0x5B, 0x00}, {0x5B, 0x34}, {0x5B, 0xFF}, {0x5B}, {0x30}, {0x39}, {0x02}, {0x5D}};
  for (const Bytes &Case : Cases) EXPECT_EQ(Record(Case), nullptr) << testing::PrintToString(Case);
}

TEST_F(AmlParse, PkgLengthDecoding) {
  // Used is the number of encoding bytes, 0 for a refusal. The top two bits of the first byte
  // count the bytes that follow. With none, the low six bits are the length; otherwise the low
  // four bits are its lowest hex digit and the following bytes go above it, lowest first: 0x81
  // 0x34 0x12 gives 0x1 + 0x340 + 0x12000 = 0x12341.
  struct Case {
    Bytes Encoding;
    uint32_t Used;
    uint64_t Length;
  } Cases[] = {
      {{0x00}, 1, 0},
      {{0x3F}, 1, 0x3F},
      {{0x4F, 0x02}, 2, 0x2F},
      {{0x7F, 0x01}, 2, 0x1F},  // bits 5-4 ignored with following bytes
      {{0x81, 0x34, 0x12}, 3, 0x12341},
      {{0xC5, 0x12, 0x34, 0x56}, 4, 0x5634125},
      {{0x4F}, 0, 0},        // following byte missing
      {{0xC0, 0x01, 0x02}, 0, 0},
      {{}, 0, 0},
  };
  for (const Case &C : Cases) {
    uint64_t Length = 0;
    EXPECT_EQ(DRIVER(AmlDecodePkgLength)(C.Encoding.data(), C.Encoding.size(), &Length), C.Used)
        << testing::PrintToString(C.Encoding);
    if (C.Used != 0) {
      EXPECT_EQ(Length, C.Length);
    }
  }
}

TEST_F(AmlParse, NameStringLength) {
  // The length counts prefixes as well as segments: 0x5C 0x2E and two segments of four make 10,
  // and 0x2F 0x03 with three make 14. Bytes after the name are not counted, so PCI0xyz gives 4. A
  // 0x00 ends a name only after a prefix; alone it is refused, and so are prefixes with nothing
  // behind them.
  struct Case {
    Bytes Name;
    uint64_t Length;  // 0: invalid
  } Cases[] = {
      {amltest::Text("_ADR"), 4},
      {amltest::Text("PCI0xyz"), 4},
      {{0x5C, 0x00}, 2},
      {{0x5E, 0x00}, 2},  // the parent scope, as in Notify (^, 0x80)
      {{0x5E, 0x5E, 0x00}, 3},
      {{0x00}, 0},
      {amltest::Cat({{0x5E, 0x5E}, amltest::Text("_SB_")}), 6},
      {amltest::Cat({{0x5C, 0x2E}, amltest::Text("_SB_PCI0")}), 10},
      {amltest::Cat({{0x2F, 0x03}, amltest::Text("_SB_PCI0LPCB")}), 14},
      {amltest::Cat({{0x2F, 0x00}, amltest::Text("_SB_")}), 6},  // SegCount 0 reads one segment
      {amltest::Cat({{0x5C, 0x5E}, amltest::Text("_SB_")}), 0},
      {amltest::Text("0ABC"), 0},
      {amltest::Text("AB-C"), 0},
      {amltest::Text("abcd"), 0},
      {amltest::Text("ABC"), 0},
      {amltest::Cat({{0x2E}, amltest::Text("_SB_")}), 0},
      {amltest::Cat({{0x2F, 0x03}, amltest::Text("_SB_PCI0")}), 0},
      {{0x2F}, 0},
      {{0x5E, 0x5E}, 0},
      {{0x5C}, 0},
      {{}, 0},
  };
  for (const Case &C : Cases) {
    uint64_t Length = 0;
    EFI_STATUS Status = DRIVER(AmlNameStringLength)(C.Name.data(), C.Name.size(), &Length);
    if (C.Length == 0) {
      EXPECT_EQ(Status, EFI_INVALID_PARAMETER) << testing::PrintToString(C.Name);
    } else {
      EXPECT_EQ(Status, EFI_SUCCESS) << testing::PrintToString(C.Name);
      EXPECT_EQ(Length, C.Length) << testing::PrintToString(C.Name);
    }
  }
}

TEST_F(AmlParse, WholeTermSize) {
  // A package's length counts from its own first length byte, so the opcode is added to it: the
  // Device is 2 + 12 = 14 bytes and the Buffer 1 + 5 = 6, which leaves its 0xCC outside. A method
  // invocation is measured without its arguments, so the Store is 1 + 4 + 2 = 7: 0x0A 0x01 counts
  // as its second operand and the 0x60 is left over.
  struct Case {
    const char *What;
    Bytes Term;
    uint64_t Size;  // 0: invalid
  } Cases[] = {
      {"ZeroOp", {0x00}, 1},
      {"NameOp _ADR, BytePrefix 5", {0x08, '_', 'A', 'D', 'R', 0x0A, 0x05}, 7},
      {"NullName as a value is a ZeroOp", {0x08, 'A', 'B', 'C', 'D', 0x00}, 6},
      {"Device PCI0 with a NameOp body",
       {0x5B, 0x82, 0x0C, 'P', 'C', 'I', '0', 0x08, '_', 'A', 'D', 'R', 0x0A, 0x05}, 14},
      {"ElseOp with a StoreOp body", {0xA1, 0x05, 0x70, 0x0A, 0x01, 0x60}, 6},
      {"Notify (^, 0x80)", {0x86, 0x5E, 0x00, 0x0A, 0x80}, 5},
      {"Store of a method invocation: only the name", {0x70, 'M', 'T', 'H', '1', 0x0A, 0x01, 0x60}, 7},
      {"String with its NUL", {0x0D, 'A', 'B', 0x00, 0xFF}, 4},
      {"QWordPrefix", {0x0E, 1, 2, 3, 4, 5, 6, 7, 8}, 9},
      {"Buffer sized by its PkgLength", {0x11, 0x05, 0x0A, 0x02, 0xAA, 0xBB, 0xCC}, 6},
      {"Store cut short by the end is measured to the end", {0x70}, 1},
      {"Scope with PkgLength 0", {0x10, 0x00, 'A', 'B', 'C', 'D'}, 0},
      {"PkgLength past the end", {0x10, 0x0A, 'A', 'B', 'C', 'D'}, 0},
      {"PkgLength encoding past the end", {0x10, 0x4A}, 0},
      {"Name running past the end", {0x08, '_', 'A', 'D'}, 0},
      {"String without its NUL", {0x0D, 'A', 'B'}, 0},
      {"WordPrefix cut short", {0x0B, 0x01}, 0},
      {"ExternalOp as an object", {0x70, 0x15, 0x60}, 0},
      {"Method whose PkgLength ends inside its name", {0x14, 0x03, 'A', 'B', 'C', 'D', 0x00}, 0},
  };
  for (const Case &C : Cases) {
    const AML_OPCODE_RECORD *R = Record(C.Term);
    // Also required of the invalid terms, so that their refusal comes from the parser and not from
    // a missing record.
    ASSERT_NE(R, nullptr) << C.What;
    uint64_t Size = 0;
    EFI_STATUS Status = DRIVER(AmlParseTerm)(R, C.Term.data(), C.Term.size(), AML_WHOLE_TERM, nullptr, nullptr, &Size);
    if (C.Size == 0) {
      EXPECT_EQ(Status, EFI_INVALID_PARAMETER) << C.What;
    } else {
      EXPECT_EQ(Status, EFI_SUCCESS) << C.What;
      EXPECT_EQ(Size, C.Size) << C.What;
    }
  }
}

TEST_F(AmlParse, LocatingOptions) {
  const Bytes Name = {0x08, '_', 'A', 'D', 'R', 0x0A, 0x05};
  const Bytes Device = {0x5B, 0x82, 0x0C, 'P', 'C', 'I', '0', 0x08, '_', 'A', 'D', 'R', 0x0A, 0x05};
  const Bytes Store = {0x70, 'M', 'T', 'H', '1', 0x0A, 0x01, 0x60};
  const Bytes Notify = {0x86, 0x5E, 0x00, 0x0A, 0x80};
  const Bytes Region = {0x5B, 0x80, 'R', 'E', 'G', '0', 0x01, 0x0B, 0x00, 0x10, 0x0A, 0x08};
  // Option 0 is the opcode and the items count from 1. Offsets run from the start of the term, and
  // the package length is passed over without an option of its own, so the Device's name lies at 2
  // + 1 = 3. In Region the items lie at 2, 6, 7 and 10, each starting where the one before it
  // ends.
  struct Case {
    const Bytes *Term;
    uint32_t Index;
    EFI_STATUS Status;
    EFI_ACPI_DATA_TYPE Type;
    size_t Offset;
    uint64_t Size;
  } Cases[] = {
      {&Name, 0, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_OPCODE, 0, 1},
      {&Name, 1, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_NAME_STRING, 1, 4},
      {&Name, 2, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_CHILD, 5, 2},
      {&Name, 3, EFI_INVALID_PARAMETER, 0, 0, 0},
      {&Device, 0, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_OPCODE, 0, 2},
      {&Device, 1, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_NAME_STRING, 3, 4},
      {&Store, 1, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_NAME_STRING, 1, 4},
      {&Store, 2, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_CHILD, 5, 2},
      {&Notify, 1, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_NAME_STRING, 1, 2},
      {&Notify, 2, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_CHILD, 3, 2},
      {&Region, 2, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_UINT, 6, 1},
      {&Region, 3, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_CHILD, 7, 3},
      {&Region, 4, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_CHILD, 10, 2},
  };
  for (const Case &C : Cases) {
    // Starts at a value no case expects, so a type left unwritten shows up as a mismatch.
    EFI_ACPI_DATA_TYPE Type = 0xFF;
    const uint8_t *Data = nullptr;
    uint64_t Size = 0;
    EFI_STATUS Status =
        DRIVER(AmlParseTerm)(Record(*C.Term), C.Term->data(), C.Term->size(), C.Index, &Type, &Data, &Size);
    SCOPED_TRACE(testing::PrintToString(*C.Term) + " option " + std::to_string(C.Index));
    ASSERT_EQ(Status, C.Status);
    if (Status != EFI_SUCCESS) continue;
    EXPECT_EQ(Type, C.Type);
    EXPECT_EQ(Data - C.Term->data(), static_cast<ptrdiff_t>(C.Offset));
    EXPECT_EQ(Size, C.Size);
  }
}

// One item measured on its own, from the item's first byte, as the handle services measure the
// items of a term they have already located.
TEST_F(AmlParse, MeasuringOneItem) {
  const Bytes NameTerm = {0x08, '_', 'A', 'D', 'R', 0x0A, 0x05};
  const Bytes RegionTerm = {0x5B, 0x80, 'R', 'E', 'G', '0', 0x01, 0x0B, 0x00, 0x10, 0x0A, 0x08};
  const Bytes Adr = amltest::Text("_ADR"), BytePrefix = {0x0A, 0x05}, Space = {0x01}, Word = {0x0B, 0x00, 0x10};
  // Term supplies only the record; the bytes measured come from Item, a buffer of its own, so the
  // parser cannot rely on what precedes the item. BytesLeft is set apart from the buffer's size to
  // cut an item short: _ADR with 3 bytes left is refused, and so is a fixed byte with 0 left.
  struct Case {
    const char *What;
    const Bytes *Term;
    const Bytes *Item;
    uint64_t BytesLeft;
    uint32_t Index;
    EFI_STATUS Status;
    EFI_ACPI_DATA_TYPE Type;
    uint64_t Size;
  } Cases[] = {
      {"a name", &NameTerm, &Adr, 4, 1, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_NAME_STRING, 4},
      {"an object", &NameTerm, &BytePrefix, 2, 2, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_CHILD, 2},
      {"a fixed byte", &RegionTerm, &Space, 1, 2, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_UINT, 1},
      {"an object among fixed items", &RegionTerm, &Word, 3, 3, EFI_SUCCESS, EFI_ACPI_DATA_TYPE_CHILD, 3},
      {"the opcode is no item", &NameTerm, &Adr, 4, 0, EFI_INVALID_PARAMETER, 0, 0},
      {"past the last item", &NameTerm, &BytePrefix, 2, 3, EFI_INVALID_PARAMETER, 0, 0},
      {"a name cut short", &NameTerm, &Adr, 3, 1, EFI_INVALID_PARAMETER, 0, 0},
      {"a fixed byte with no byte left", &RegionTerm, &Space, 0, 2, EFI_INVALID_PARAMETER, 0, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    EFI_ACPI_DATA_TYPE Type = 0xFF;
    const uint8_t *Data = nullptr;
    uint64_t Size = 0;
    const AML_OPCODE_RECORD *R = Record(*C.Term);
    ASSERT_NE(R, nullptr);
    ASSERT_EQ(DRIVER(AmlParseItem)(R, C.Item->data(), C.BytesLeft, C.Index, &Type, &Data, &Size), C.Status);
    if (C.Status != EFI_SUCCESS) continue;
    EXPECT_EQ(Type, C.Type);
    EXPECT_EQ(Data, C.Item->data());
    EXPECT_EQ(Size, C.Size);
    // The type and data outputs may be null, and the size must not depend on them.
    uint64_t Alone = 0;
    EXPECT_EQ(DRIVER(AmlParseItem)(R, C.Item->data(), C.BytesLeft, C.Index, nullptr, nullptr, &Alone), EFI_SUCCESS)
        << "without the type and data";
    EXPECT_EQ(Alone, C.Size);
  }
}

// The lookup gives even a leading name character a record, but such a term has no opcode to
// locate: its size can be asked for, while option 0 is refused.
TEST_F(AmlParse, ABareNameStringIsMeasuredOnlyWhole) {
  const Bytes Name = amltest::Text("_ADR");
  uint64_t Size = 0;
  EFI_ACPI_DATA_TYPE Type;
  const uint8_t *Data;
  EXPECT_EQ(DRIVER(AmlParseTerm)(Record(Name), Name.data(), 4, AML_WHOLE_TERM, nullptr, nullptr, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(DRIVER(AmlParseTerm)(Record(Name), Name.data(), 4, 0, &Type, &Data, &Size), EFI_INVALID_PARAMETER);
}

TEST_F(AmlParse, TermListStart) {
  // Start is where the body begins, after the opcode, the package length and the fixed items: 2 +
  // 1 + 4 = 7 for the Device. The If has its predicate in bytes 2 and 3 and nothing more, so its
  // list is empty and Start points one past the end.
  struct Case {
    const char *What;
    Bytes Term;
    size_t Start;
  } Cases[] = {
      {"Device", {0x5B, 0x82, 0x0C, 'P', 'C', 'I', '0', 0x08, '_', 'A', 'D', 'R', 0x0A, 0x05}, 7},
      {"Else", {0xA1, 0x05, 0x70, 0x0A, 0x01, 0x60}, 2},
      {"Method", amltest::Method(amltest::Text("MTH1"), {0xA3}), 7},
      {"If whose predicate ends the term", {0xA0, 0x03, 0x0A, 0x01}, 4},
      {"Package", {0x12, 0x04, 0x02, 0x00, 0x01}, 3},
  };
  for (const Case &C : Cases) {
    const uint8_t *Start = nullptr;
    ASSERT_EQ(DRIVER(AmlTermListStart)(Record(C.Term), C.Term.data(), C.Term.size(), &Start), EFI_SUCCESS) << C.What;
    EXPECT_EQ(Start - C.Term.data(), static_cast<ptrdiff_t>(C.Start)) << C.What;
  }
  const Bytes If = {0xA0, 0x03, 0x0A, 0x01};
  EFI_ACPI_DATA_TYPE Type;
  const uint8_t *Data;
  uint64_t Size;
  EXPECT_EQ(DRIVER(AmlParseTerm)(Record(If), If.data(), If.size(), 1, &Type, &Data, &Size), EFI_SUCCESS);
}

// Increment (Increment (... (Local0))) nested Levels deep.
Bytes NestedIncrements(size_t Levels) {
  // Each 0x75 takes the term after it as its operand, so two levels are 0x75 0x75 0x60 and the
  // whole is Levels + 1 bytes long.
  Bytes Term(Levels, 0x75);
  Term.push_back(0x60);
  return Term;
}

TEST_F(AmlParse, NestingIsBounded) {
  // The limit itself is accepted and one level more is refused; 100000 shows that far deeper input
  // also ends in an error status.
  struct Case {
    size_t Levels;
    EFI_STATUS Status;
  } Cases[] = {{1, EFI_SUCCESS}, {AML_MAX_NESTING, EFI_SUCCESS}, {AML_MAX_NESTING + 1, EFI_INVALID_PARAMETER},
               {100000, EFI_INVALID_PARAMETER}};
  for (const Case &C : Cases) {
    Bytes Term = NestedIncrements(C.Levels);
    uint64_t Size = 0;
    EXPECT_EQ(DRIVER(AmlParseTerm)(Record(Term), Term.data(), Term.size(), AML_WHOLE_TERM, nullptr, nullptr, &Size),
              C.Status)
        << C.Levels << " levels";
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(Size, Term.size());
    }
  }
}

}  // namespace
