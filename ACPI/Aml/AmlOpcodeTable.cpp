/*
 * Describes AML opcodes as compile-time data and derives from it the index that turns a term's
 * first bytes into a record. The hand-written table is the single source: BuildOpcodeIndex walks
 * it once to fill the byte-indexed slots and the fixed term sizes, so a new opcode needs a record
 * and a new record count but no index edit. Static assertions then check the order, the
 * completeness and the item layout that the path search relies on, and a broken table stops the
 * build. At run time only lookups remain, and nothing here is written to.
 */
#include <Aml/AmlOpcodeTable.h>

namespace {

// For terms that declare a name and also hold a term list. The path search enters a body only when
// the term has the namespace attribute, so these are the blocks whose contents it can reach.
constexpr UINT32 NAMED_BLOCK = AML_ATTR_PKG_LENGTH | AML_ATTR_CHILDREN | AML_ATTR_NAMESPACE;
// For term lists without a name of their own, such as those of If, While and Package. Lacking the
// namespace attribute, they are passed over by the path search, together with what is declared
// inside them.
constexpr UINT32 BLOCK = AML_ATTR_PKG_LENGTH | AML_ATTR_CHILDREN;

}  // namespace

// These short names stay defined to the end of the file, so no later code here can use U8, NAME or
// OBJ as an identifier of its own.
#define U8 AML_ITEM_UINT8
#define U16 AML_ITEM_UINT16
#define U32 AML_ITEM_UINT32
#define U64 AML_ITEM_UINT64
#define NAME AML_ITEM_NAME
#define STR AML_ITEM_STRING
#define OBJ AML_ITEM_OBJECT

// The digit in each macro's name is the record's ItemCount and has to match the formats passed.
// Array entries not given become 0, which is AML_ITEM_NONE, and SubOpcode is 0 because these
// opcodes are one byte long.
#define OP0(Op, Attributes) {Op, 0, 0, {}, Attributes}
#define OP1(Op, A, Attributes) {Op, 0, 1, {A}, Attributes}
#define OP2(Op, A, B, Attributes) {Op, 0, 2, {A, B}, Attributes}
#define OP3(Op, A, B, C, Attributes) {Op, 0, 3, {A, B, C}, Attributes}
#define OP4(Op, A, B, C, D, Attributes) {Op, 0, 4, {A, B, C, D}, Attributes}
// Takes no attributes, unlike its siblings: an extended opcode without items gets 0.
#define EXT0(Sub) {AML_EXT_OP_PREFIX, Sub, 0, {}, 0}
#define EXT1(Sub, A, Attributes) {AML_EXT_OP_PREFIX, Sub, 1, {A}, Attributes}
#define EXT2(Sub, A, B, Attributes) {AML_EXT_OP_PREFIX, Sub, 2, {A, B}, Attributes}
#define EXT3(Sub, A, B, C, Attributes) {AML_EXT_OP_PREFIX, Sub, 3, {A, B, C}, Attributes}
#define EXT4(Sub, A, B, C, D, Attributes) {AML_EXT_OP_PREFIX, Sub, 4, {A, B, C, D}, Attributes}
// Marks a byte that begins a NameString and is thus part of the name itself, not an opcode before
// it. The attribute also keeps BuildOpcodeIndex from taking such an itemless record for a one-byte
// term.
#define NAME_CHAR(Op) OP0(Op, AML_ATTR_NAME_CHAR)

extern "C" {

// Items stand in the order in which they follow the opcode; a PkgLength is not an item but is told
// by its attribute. Where a record has the namespace attribute, its last NAME item is the declared
// name, so for AliasOp it is the second one. FieldOp, IndexFieldOp and BankFieldOp lack that
// attribute, so a path search does not look at them. The extern declaration in the header gives
// this constexpr array external linkage; without it the array would be local to this file.
constexpr AML_OPCODE_RECORD gAmlOpcodeTable[AML_OPCODE_RECORD_COUNT] = {
    OP0(0x00, 0),                      // ZeroOp
    OP0(0x01, 0),                      // OneOp
    OP2(0x06, NAME, NAME, AML_ATTR_NAMESPACE),  // AliasOp
    OP2(0x08, NAME, OBJ, AML_ATTR_NAMESPACE),   // NameOp
    OP1(0x0A, U8, 0),                  // BytePrefix
    OP1(0x0B, U16, 0),                 // WordPrefix
    OP1(0x0C, U32, 0),                 // DWordPrefix
    OP1(0x0D, STR, 0),                 // StringPrefix
    OP1(0x0E, U64, 0),                 // QWordPrefix
    OP1(0x10, NAME, NAMED_BLOCK),      // ScopeOp
    OP1(0x11, OBJ, AML_ATTR_PKG_LENGTH),  // BufferOp
    OP1(0x12, U8, BLOCK),              // PackageOp
    OP1(0x13, OBJ, BLOCK),             // VarPackageOp
    OP2(0x14, NAME, U8, NAMED_BLOCK),  // MethodOp
    OP3(0x15, NAME, U8, U8, 0),        // ExternalOp: ObjectType, ArgumentCount; declares nothing
    NAME_CHAR(0x2E),                   // DualNamePrefix
    NAME_CHAR(0x2F),                   // MultiNamePrefix
    NAME_CHAR(0x41), NAME_CHAR(0x42), NAME_CHAR(0x43), NAME_CHAR(0x44), NAME_CHAR(0x45), NAME_CHAR(0x46),
    NAME_CHAR(0x47), NAME_CHAR(0x48), NAME_CHAR(0x49), NAME_CHAR(0x4A), NAME_CHAR(0x4B), NAME_CHAR(0x4C),
    NAME_CHAR(0x4D), NAME_CHAR(0x4E), NAME_CHAR(0x4F), NAME_CHAR(0x50), NAME_CHAR(0x51), NAME_CHAR(0x52),
    NAME_CHAR(0x53), NAME_CHAR(0x54), NAME_CHAR(0x55), NAME_CHAR(0x56), NAME_CHAR(0x57), NAME_CHAR(0x58),
    NAME_CHAR(0x59), NAME_CHAR(0x5A),  // 'A'-'Z'
    EXT2(0x01, NAME, U8, AML_ATTR_NAMESPACE),     // MutexOp
    EXT1(0x02, NAME, AML_ATTR_NAMESPACE),         // EventOp
    EXT2(0x12, OBJ, OBJ, 0),                      // CondRefOfOp
    EXT4(0x13, OBJ, OBJ, OBJ, NAME, 0),           // CreateFieldOp
    {AML_EXT_OP_PREFIX, 0x1F, 6, {OBJ, OBJ, OBJ, OBJ, OBJ, OBJ}, 0},  // LoadTableOp
    EXT2(0x20, NAME, OBJ, 0),                     // LoadOp
    EXT1(0x21, OBJ, 0),                           // StallOp
    EXT1(0x22, OBJ, 0),                           // SleepOp
    EXT2(0x23, OBJ, U16, 0),                      // AcquireOp
    EXT1(0x24, OBJ, 0),                           // SignalOp
    EXT2(0x25, OBJ, OBJ, 0),                      // WaitOp
    EXT1(0x26, OBJ, 0),                           // ResetOp
    EXT1(0x27, OBJ, 0),                           // ReleaseOp
    EXT2(0x28, OBJ, OBJ, 0),                      // FromBCDOp
    EXT2(0x29, OBJ, OBJ, 0),                      // ToBCDOp
    EXT1(0x2A, OBJ, 0),                           // UnloadOp
    EXT0(0x30),                                   // RevisionOp
    EXT0(0x31),                                   // DebugOp
    EXT3(0x32, U8, U32, OBJ, 0),                  // FatalOp
    EXT0(0x33),                                   // TimerOp
    EXT4(0x80, NAME, U8, OBJ, OBJ, AML_ATTR_NAMESPACE),      // OpRegionOp
    EXT2(0x81, NAME, U8, AML_ATTR_PKG_LENGTH),               // FieldOp
    EXT1(0x82, NAME, NAMED_BLOCK),                           // DeviceOp
    EXT4(0x83, NAME, U8, U32, U8, NAMED_BLOCK),              // ProcessorOp
    EXT3(0x84, NAME, U8, U16, NAMED_BLOCK),                  // PowerResOp
    EXT1(0x85, NAME, NAMED_BLOCK),                           // ThermalZoneOp
    EXT3(0x86, NAME, NAME, U8, AML_ATTR_PKG_LENGTH),         // IndexFieldOp
    EXT4(0x87, NAME, NAME, OBJ, U8, AML_ATTR_PKG_LENGTH),    // BankFieldOp
    EXT4(0x88, NAME, OBJ, OBJ, OBJ, AML_ATTR_NAMESPACE),     // DataRegionOp
    NAME_CHAR(0x5C),                   // RootChar
    NAME_CHAR(0x5E),                   // ParentPrefixChar
    NAME_CHAR(0x5F),                   // '_'
    OP0(0x60, 0), OP0(0x61, 0), OP0(0x62, 0), OP0(0x63, 0),
    OP0(0x64, 0), OP0(0x65, 0), OP0(0x66, 0), OP0(0x67, 0),  // Local0Op-Local7Op
    OP0(0x68, 0), OP0(0x69, 0), OP0(0x6A, 0), OP0(0x6B, 0),
    OP0(0x6C, 0), OP0(0x6D, 0), OP0(0x6E, 0),                // Arg0Op-Arg6Op
    OP2(0x70, OBJ, OBJ, 0),            // StoreOp
    OP1(0x71, OBJ, 0),                 // RefOfOp
    OP3(0x72, OBJ, OBJ, OBJ, 0),       // AddOp
    OP3(0x73, OBJ, OBJ, OBJ, 0),       // ConcatOp
    OP3(0x74, OBJ, OBJ, OBJ, 0),       // SubtractOp
    OP1(0x75, OBJ, 0),                 // IncrementOp
    OP1(0x76, OBJ, 0),                 // DecrementOp
    OP3(0x77, OBJ, OBJ, OBJ, 0),       // MultiplyOp
    OP4(0x78, OBJ, OBJ, OBJ, OBJ, 0),  // DivideOp
    OP3(0x79, OBJ, OBJ, OBJ, 0),       // ShiftLeftOp
    OP3(0x7A, OBJ, OBJ, OBJ, 0),       // ShiftRightOp
    OP3(0x7B, OBJ, OBJ, OBJ, 0),       // AndOp
    OP3(0x7C, OBJ, OBJ, OBJ, 0),       // NandOp
    OP3(0x7D, OBJ, OBJ, OBJ, 0),       // OrOp
    OP3(0x7E, OBJ, OBJ, OBJ, 0),       // NorOp
    OP3(0x7F, OBJ, OBJ, OBJ, 0),       // XorOp
    OP2(0x80, OBJ, OBJ, 0),            // NotOp
    OP2(0x81, OBJ, OBJ, 0),            // FindSetLeftBitOp
    OP2(0x82, OBJ, OBJ, 0),            // FindSetRightBitOp
    OP1(0x83, OBJ, 0),                 // DerefOfOp
    OP3(0x84, OBJ, OBJ, OBJ, 0),       // ConcatResOp
    OP3(0x85, OBJ, OBJ, OBJ, 0),       // ModOp
    OP2(0x86, OBJ, OBJ, 0),            // NotifyOp
    OP1(0x87, OBJ, 0),                 // SizeOfOp
    OP3(0x88, OBJ, OBJ, OBJ, 0),       // IndexOp
    {0x89, 0, 6, {OBJ, U8, OBJ, U8, OBJ, OBJ}, 0},  // MatchOp
    OP3(0x8A, OBJ, OBJ, NAME, 0),      // CreateDWordFieldOp
    OP3(0x8B, OBJ, OBJ, NAME, 0),      // CreateWordFieldOp
    OP3(0x8C, OBJ, OBJ, NAME, 0),      // CreateByteFieldOp
    OP3(0x8D, OBJ, OBJ, NAME, 0),      // CreateBitFieldOp
    OP1(0x8E, OBJ, 0),                 // ObjectTypeOp
    OP3(0x8F, OBJ, OBJ, NAME, 0),      // CreateQWordFieldOp
    OP2(0x90, OBJ, OBJ, 0),            // LandOp
    OP2(0x91, OBJ, OBJ, 0),            // LorOp
    OP1(0x92, OBJ, 0),                 // LnotOp
    OP2(0x93, OBJ, OBJ, 0),            // LEqualOp
    OP2(0x94, OBJ, OBJ, 0),            // LGreaterOp
    OP2(0x95, OBJ, OBJ, 0),            // LLessOp
    OP2(0x96, OBJ, OBJ, 0),            // ToBufferOp
    OP2(0x97, OBJ, OBJ, 0),            // ToDecimalStringOp
    OP2(0x98, OBJ, OBJ, 0),            // ToHexStringOp
    OP2(0x99, OBJ, OBJ, 0),            // ToIntegerOp
    OP3(0x9C, OBJ, OBJ, OBJ, 0),       // ToStringOp
    OP2(0x9D, OBJ, OBJ, 0),            // CopyObjectOp
    OP3(0x9E, OBJ, OBJ, OBJ, 0),       // MidOp
    OP0(0x9F, 0),                      // ContinueOp
    OP1(0xA0, OBJ, BLOCK),             // IfOp
    OP0(0xA1, BLOCK),                  // ElseOp
    OP1(0xA2, OBJ, BLOCK),             // WhileOp
    OP0(0xA3, 0),                      // NoopOp
    OP1(0xA4, OBJ, 0),                 // ReturnOp
    OP0(0xA5, 0),                      // BreakOp
    OP0(0xCC, 0),                      // BreakPointOp
    OP0(0xFF, 0),                      // OnesOp
};

// The position is the AML_ITEM_ value: 2 to 5, the four integer widths, all report UINT, 6 a name,
// 7 a string and 8 a child. Renumbering the formats means reordering this list too, which the
// assertions below do not check.
constexpr EFI_ACPI_DATA_TYPE gAmlItemDataType[AML_ITEM_FORMAT_COUNT] = {
    EFI_ACPI_DATA_TYPE_NONE,        EFI_ACPI_DATA_TYPE_OPCODE, EFI_ACPI_DATA_TYPE_UINT,
    EFI_ACPI_DATA_TYPE_UINT,        EFI_ACPI_DATA_TYPE_UINT,   EFI_ACPI_DATA_TYPE_UINT,
    EFI_ACPI_DATA_TYPE_NAME_STRING, EFI_ACPI_DATA_TYPE_STRING, EFI_ACPI_DATA_TYPE_CHILD,
};
}

namespace {

// Starts from an all-zero index, so a byte without a record keeps slot 0, the mark for none.
// Positions are stored plus one to keep the first record apart from that: ZeroOp at position 0
// gets slot 1, AliasOp at position 2 gets slot 3. With 144 records the largest slot still fits a
// byte; beyond 255 the cast would cut it.
constexpr AML_OPCODE_INDEX BuildOpcodeIndex() {
  AML_OPCODE_INDEX Index{};
  for (UINT32 Position = 0; Position < AML_OPCODE_RECORD_COUNT; Position++) {
    const AML_OPCODE_RECORD &Record = gAmlOpcodeTable[Position];
    // Extended records fill only the second table. Primary stays 0 for the prefix byte itself,
    // which is harmless because the lookup tests for the prefix before it reads Primary.
    UINT8 *Slot = Record.Opcode == AML_EXT_OP_PREFIX ? &Index.Extended[Record.SubOpcode]
                                                      : &Index.Primary[Record.Opcode];
    *Slot = static_cast<UINT8>(Position + 1);
    // FixedSize is indexed by the first byte alone, so it cannot tell extended opcodes apart.
    // Terms with a PkgLength vary in size, and so do NameStrings: without this test the letter 'A'
    // would count as a whole one-byte term, and ElseOp, which has no items either, would lose its
    // body.
    if (Record.Opcode == AML_EXT_OP_PREFIX || (Record.Attributes & (AML_ATTR_PKG_LENGTH | AML_ATTR_NAME_CHAR)) != 0) {
      continue;
    }
    // The opcode is the whole term, as with Local0Op or OnesOp.
    if (Record.ItemCount == 0) {
      Index.FixedSize[Record.Opcode] = 1;
    } else if (Record.ItemCount == 1 && Record.ItemFormat[0] >= AML_ITEM_UINT8 && Record.ItemFormat[0] <= AML_ITEM_UINT64) {
      // One opcode byte plus 1, 2, 4 or 8 data bytes. BytePrefix has format 2, giving 1 + (1 << 0)
      // = 2; QWordPrefix has format 5, giving 1 + (1 << 3) = 9. This needs the integer formats to
      // be consecutive and in order of width. Records with other items, such as StringPrefix, keep
      // 0.
      Index.FixedSize[Record.Opcode] = static_cast<UINT8>(1 + (1U << (Record.ItemFormat[0] - AML_ITEM_UINT8)));
    }
  }
  return Index;
}

constexpr bool TableIsOrdered() {
  for (UINT32 Position = 1; Position < AML_OPCODE_RECORD_COUNT; Position++) {
    const AML_OPCODE_RECORD &Before = gAmlOpcodeTable[Position - 1];
    const AML_OPCODE_RECORD &After = gAmlOpcodeTable[Position];
    // Both bytes form one key with the opcode on top, so all extended records sort between 'Z' and
    // RootChar: DataRegionOp is 0x5B88, RootChar 0x5C00.
    UINT32 BeforeKey = static_cast<UINT32>(Before.Opcode) << 8 | Before.SubOpcode;
    UINT32 AfterKey = static_cast<UINT32>(After.Opcode) << 8 | After.SubOpcode;
    // Equality fails as well, since of two records for the same opcode the later would silently
    // take over the index slot.
    if (BeforeKey >= AfterKey) {
      return false;
    }
  }
  return true;
}

// The path search looks for a declaration's name right after its opcode and PkgLength, or, in
// an Alias, right after its first NameString: an opcode that declares must keep to that.
constexpr bool DeclaredNamesLeadTheItems() {
  for (const AML_OPCODE_RECORD &Record : gAmlOpcodeTable) {
    if ((Record.Attributes & AML_ATTR_NAMESPACE) == 0) {
      continue;
    }
    // The search finds a declared name in two ways: LocateDeclaredName takes the last NAME item,
    // while NamesAt expects the name straight after the opcode and PkgLength. Exactly one NAME
    // item, placed first, makes both arrive at the same bytes.
    UINT32 Names = 0;
    for (UINT32 Item = 0; Item < Record.ItemCount; Item++) {
      Names += Record.ItemFormat[Item] == AML_ITEM_NAME ? 1 : 0;
    }
    bool Leads = Record.ItemCount >= 1 && Record.ItemFormat[0] == AML_ITEM_NAME;
    // An Alias has its declared name second. MayDeclareUpwardAt measures the first name from the
    // byte after the opcode and expects the second directly behind it, so neither a PkgLength nor
    // another item may come between.
    bool Fits = Record.Opcode == AML_ALIAS_OP
                    ? Names == 2 && Record.ItemFormat[1] == AML_ITEM_NAME && (Record.Attributes & AML_ATTR_PKG_LENGTH) == 0
                    : Names == 1;
    if (!Leads || !Fits) {
      return false;
    }
  }
  return true;
}

static_assert(TableIsOrdered(), "opcode records ascending, each pair once");
static_assert(DeclaredNamesLeadTheItems(), "a declaration's own name leads its items");
// An array with too few initializers is padded with zero records, so the last one would then have
// opcode 0 instead of 0xFF.
static_assert(gAmlOpcodeTable[AML_OPCODE_RECORD_COUNT - 1].Opcode == 0xFF, "all records listed");
// Samples each outcome of the size rule: the narrowest and widest integer, a term without items,
// and NameOp, whose two items leave it at 0.
static_assert(BuildOpcodeIndex().FixedSize[AML_BYTE_PREFIX] == 2 && BuildOpcodeIndex().FixedSize[AML_QWORD_PREFIX] == 9 &&
                  BuildOpcodeIndex().FixedSize[AML_ZERO_OP] == 1 && BuildOpcodeIndex().FixedSize[AML_NAME_OP] == 0,
              "constants sized with their prefix");

}  // namespace

extern "C" {

// Built from the table itself, so both always name the same record.
constexpr AML_OPCODE_INDEX gAmlOpcodeIndex = BuildOpcodeIndex();

// The callable form of the inline lookup, with the same results. The record returned belongs to
// the constant table, so it stays valid and is not to be freed.
const AML_OPCODE_RECORD *EFIAPI AmlFindOpcodeRecord(CONST UINT8 *Term, UINT64 BytesLeft) {
  return AmlLookupOpcodeRecord(Term, BytesLeft);
}
}
