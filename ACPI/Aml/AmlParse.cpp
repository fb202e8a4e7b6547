#include <Aml/AmlParse.h>

namespace {

// For each byte: bit 0 when it may stand in a name segment (a digit, 'A'-'Z' or '_'), bit 1
// when it may also lead one. Names are checked on nearly every term, so by table, not by range.
struct NAME_CHAR_TABLE {
  UINT8 Kind[256];
};

constexpr NAME_CHAR_TABLE MakeNameCharTable() {
  NAME_CHAR_TABLE Table = {};
  for (UINT32 Char = '0'; Char <= '9'; Char++) {
    Table.Kind[Char] = 1;
  }
  for (UINT32 Char = 'A'; Char <= 'Z'; Char++) {
    Table.Kind[Char] = 3;
  }
  Table.Kind[static_cast<UINT8>('_')] = 3;
  return Table;
}

constexpr NAME_CHAR_TABLE NAME_CHARS = MakeNameCharTable();

inline BOOLEAN EFIAPI IsValidNameSeg(CONST UINT8 *Seg) {
  CONST UINT8 *Kind = NAME_CHARS.Kind;
  return ((Kind[Seg[0]] >> 1) & Kind[Seg[1]] & Kind[Seg[2]] & Kind[Seg[3]]) != 0;
}

// The length of the NameString at Name within BytesLeft, 0 when it is invalid.
UINT64 EFIAPI PrefixedNameLength(CONST UINT8 *Name, UINT64 BytesLeft) {
  if (BytesLeft == 0) {
    return 0;
  }
  UINT64 Position = 0;
  if (Name[0] == AML_ROOT_CHAR) {
    Position = 1;
  } else {
    while (Position < BytesLeft && Name[Position] == AML_PARENT_PREFIX_CHAR) {
      Position++;
    }
  }
  if (Position >= BytesLeft) {
    return 0;
  }
  UINT64 Segments = 1;
  switch (Name[Position]) {
    case AML_NULL_NAME:
      // The root, or a parent scope (Notify (^, ...)); a NullName alone names nothing.
      return Position == 0 ? 0 : Position + 1;
    case AML_DUAL_NAME_PREFIX:
      Segments = 2;
      Position += 1;
      break;
    case AML_MULTI_NAME_PREFIX:
      if (Position + 1 >= BytesLeft) {
        return 0;
      }
      Segments = Name[Position + 1] == 0 ? 1 : Name[Position + 1];
      Position += 2;
      break;
    default:
      break;
  }
  if (Segments * AML_NAME_SEG_SIZE > BytesLeft - Position) {
    return 0;
  }
  for (UINT64 Seg = 0; Seg < Segments; Seg++) {
    if (!IsValidNameSeg(Name + Position + Seg * AML_NAME_SEG_SIZE)) {
      return 0;
    }
  }
  return Position + Segments * AML_NAME_SEG_SIZE;
}

// Most names are one plain segment: that case without a call.
inline UINT64 EFIAPI NameLength(CONST UINT8 *Name, UINT64 BytesLeft) {
  if (BytesLeft >= AML_NAME_SEG_SIZE && IsValidNameSeg(Name)) {
    return AML_NAME_SEG_SIZE;
  }
  return PrefixedNameLength(Name, BytesLeft);
}

UINT64 EFIAPI StringLength(CONST UINT8 *String, UINT64 BytesLeft) {
  for (UINT64 Offset = 0; Offset < BytesLeft; Offset++) {
    if (String[Offset] == 0) {
      return Offset + 1;
    }
  }
  return 0;
}

// Size of an item that is not a nested term, within BytesLeft; 0 when it is invalid.
inline UINT64 EFIAPI PlainItemSize(AML_ITEM_FORMAT Format, CONST UINT8 *Item, UINT64 BytesLeft) {
  static_assert(AML_ITEM_UINT16 == AML_ITEM_UINT8 + 1 && AML_ITEM_UINT64 == AML_ITEM_UINT8 + 3, "sizes 1, 2, 4, 8");
  if (Format - AML_ITEM_UINT8 <= AML_ITEM_UINT64 - AML_ITEM_UINT8) {
    UINT64 Size = UINT64{1} << (Format - AML_ITEM_UINT8);
    return Size > BytesLeft ? 0 : Size;
  }
  if (Format == AML_ITEM_NAME) {
    return NameLength(Item, BytesLeft);
  }
  return Format == AML_ITEM_STRING ? StringLength(Item, BytesLeft) : 0;
}

inline UINT32 EFIAPI DecodePkgLength(CONST UINT8 *Bytes, UINT64 BytesLeft, UINT64 *Length) {
  if (BytesLeft == 0) {
    return 0;
  }
  UINT32 Following = Bytes[0] >> 6;
  if (Following + 1 > BytesLeft) {
    return 0;
  }
  if (Following == 0) {
    *Length = Bytes[0] & 0x3F;
    return 1;
  }
  UINT64 Value = 0;
  for (UINT32 Byte = Following; Byte >= 1; Byte--) {
    Value = Value << 8 | Bytes[Byte];
  }
  *Length = Value << 4 | (Bytes[0] & 0x0F);
  return Following + 1;
}

// The PkgLength after the opcode of a term that has one: where its items start and where the
// term ends, as offsets from Term within BytesLeft.
inline BOOLEAN EFIAPI PkgBounds(CONST UINT8 *Term, UINT64 BytesLeft, UINT64 OpSize, UINT64 *FirstItem, UINT64 *End) {
  UINT64 PkgLength = 0;
  UINT32 Encoding = DecodePkgLength(Term + OpSize, BytesLeft - OpSize, &PkgLength);
  if (Encoding == 0 || PkgLength > BytesLeft - OpSize) {
    return FALSE;
  }
  *FirstItem = OpSize + Encoding;
  *End = OpSize + PkgLength;
  return TRUE;
}

// A constant, a local or an argument: no PkgLength and at most one item, not a nested term.
inline BOOLEAN EFIAPI IsLeaf(const AML_OPCODE_RECORD *Record) {
  return (Record->Attributes & AML_ATTR_PKG_LENGTH) == 0 &&
         (Record->ItemCount == 0 || (Record->ItemCount == 1 && Record->ItemFormat[0] != AML_ITEM_OBJECT));
}

// The whole size of a leaf term whose record was found within BytesLeft (so its opcode fits);
// 0 when it is invalid. Its item is read only if a byte is left for it.
inline UINT64 EFIAPI LeafSize(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft) {
  UINT64 OpSize = Term[0] == AML_EXT_OP_PREFIX ? 2 : 1;
  if (Record->ItemCount == 0 || OpSize == BytesLeft) {
    return OpSize;
  }
  UINT64 ItemSize = PlainItemSize(Record->ItemFormat[0], Term + OpSize, BytesLeft - OpSize);
  return ItemSize == 0 ? 0 : OpSize + ItemSize;
}

// An item's size when it is a nested term with items of its own, to be measured as a term.
constexpr UINT64 NESTED_TERM = ~0ULL;

// The size of one item in Format at Item within Left, 0 when it is invalid, or NESTED_TERM with
// *Nested set. A nested term of any kind (not a name reference) sets *Child; NestedDepth is the
// depth it would have.
inline UINT64 EFIAPI MeasureItem(AML_ITEM_FORMAT Format, CONST UINT8 *Item, UINT64 Left, UINT32 NestedDepth,
                                 BOOLEAN *Child, const AML_OPCODE_RECORD **Nested) {
  if (Format != AML_ITEM_OBJECT) {
    return PlainItemSize(Format, Item, Left);
  }
  UINT64 Fixed = gAmlOpcodeIndex.FixedSize[Item[0]];
  if (Fixed != 0 && Fixed <= Left && NestedDepth <= AML_MAX_NESTING) {
    // A constant, a local or an argument that fits: sized by its first byte.
    *Child = TRUE;
    return Fixed;
  }
  const AML_OPCODE_RECORD *Found = AmlLookupOpcodeRecord(Item, Left);
  if (Found == nullptr) {
    return 0;
  }
  if ((Found->Attributes & AML_ATTR_NAME_CHAR) != 0) {
    // A name reference; of a method invocation only the name belongs to the item.
    return NameLength(Item, Left);
  }
  if (NestedDepth > AML_MAX_NESTING) {
    return 0;
  }
  *Child = TRUE;
  if (!IsLeaf(Found)) {
    *Nested = Found;
    return NESTED_TERM;
  }
  return LeafSize(Found, Item, Left);
}

// Where the items of Record's term at Term start and where the term must end, within BytesLeft
// (offsets from Term); FALSE when its opcode or PkgLength does not fit. A PkgLength shorter
// than its own encoding ends the term before its items start.
inline BOOLEAN EFIAPI OpenTermBounds(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft,
                                     UINT64 *Position, UINT64 *End) {
  UINT64 OpSize = Term[0] == AML_EXT_OP_PREFIX ? 2 : 1;
  if (OpSize > BytesLeft) {
    return FALSE;
  }
  *Position = OpSize;
  *End = BytesLeft;
  return (Record->Attributes & AML_ATTR_PKG_LENGTH) == 0 ||
         (PkgBounds(Term, BytesLeft, OpSize, Position, End) && *Position <= *End);
}

// The size of a nested term at Term within BytesLeft at depth 1 whose items are plain or leaves,
// measured as MeasureWhole measures it; 0 when it cannot be measured, NESTED_TERM when one of
// its items has items of its own.
inline UINT64 EFIAPI MeasureFlatNested(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft) {
  UINT64 Position;
  UINT64 End;
  if (!OpenTermBounds(Record, Term, BytesLeft, &Position, &End)) {
    return 0;
  }
  for (UINT32 Item = 0; Item < Record->ItemCount && Position < End; Item++) {
    BOOLEAN Child = FALSE;
    const AML_OPCODE_RECORD *Nested = nullptr;
    UINT64 Size = MeasureItem(Record->ItemFormat[Item], Term + Position, End - Position, 2, &Child, &Nested);
    if (Size == 0 || Size == NESTED_TERM) {
      return Size;
    }
    Position += Size;
  }
  return (Record->Attributes & AML_ATTR_PKG_LENGTH) != 0 ? End : Position;
}

// An object item of an outermost term that is not sized by its first byte: its size, 0 when it
// cannot be measured, NESTED_TERM when it needs MeasureWhole; *Child as MeasureItem sets it. Out
// of line, so that the loop of MeasureShallow keeps its few values in registers.
__attribute__((noinline)) UINT64 EFIAPI MeasureShallowObject(CONST UINT8 *Item, UINT64 Left, BOOLEAN *Child) {
  const AML_OPCODE_RECORD *Nested = nullptr;
  *Child = FALSE;
  UINT64 Size = MeasureItem(AML_ITEM_OBJECT, Item, Left, 1, Child, &Nested);
  return Size == NESTED_TERM ? MeasureFlatNested(Nested, Item, Left) : Size;
}

// The measure of an outermost term whose items nest at most one term with items of its own,
// most terms of a list: its size, 0 when it cannot be measured, NESTED_TERM when it needs
// MeasureWhole. No frames, so no stack for them. The two commonest items, an object sized by
// its first byte and a one-segment name, are measured here; the rest as MeasureItem does.
inline UINT64 EFIAPI MeasureShallow(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft,
                                    AML_ITEM_LAYOUT *Layout) {
  UINT64 Position;
  UINT64 End;
  if (!OpenTermBounds(Record, Term, BytesLeft, &Position, &End)) {
    return 0;
  }
  UINT32 Children = 0;
  UINT32 Count = Record->ItemCount;
  UINT32 Item = 0;
  for (; Item < Count && Position < End; Item++) {
    Layout->Offset[Item] = Position;
    CONST UINT8 *At = Term + Position;
    UINT64 Left = End - Position;
    AML_ITEM_FORMAT Format = Record->ItemFormat[Item];
    UINT64 Size;
    if (Format == AML_ITEM_OBJECT) {
      Size = gAmlOpcodeIndex.FixedSize[At[0]];
      BOOLEAN Child = TRUE;
      if (Size == 0 || Size > Left) {
        Size = MeasureShallowObject(At, Left, &Child);
        if (Size == 0 || Size == NESTED_TERM) {
          return Size;
        }
      }
      Children |= static_cast<UINT32>(Child) << Item;
    } else if (Format == AML_ITEM_NAME && Left >= AML_NAME_SEG_SIZE && IsValidNameSeg(At)) {
      Size = AML_NAME_SEG_SIZE;
    } else {
      Size = PlainItemSize(Format, At, Left);
      if (Size == 0) {
        return 0;
      }
    }
    Position += Size;
  }
  Layout->ChildItems = Children;
  Layout->ItemsRead = Item;
  Layout->Offset[Item] = Position;
  return (Record->Attributes & AML_ATTR_PKG_LENGTH) != 0 ? End : Position;
}

// A term whose items are being measured, saved while a nested term is: offsets from the
// outermost term's first byte.
struct MEASURE_FRAME {
  const AML_OPCODE_RECORD *Record;
  UINT64 Start;
  UINT64 End;  // its PkgLength's end, or the end of what encloses it
  UINT32 Item;  // items measured so far
};

// Whole size of the term of Record at Term within BytesLeft (the record must not mark a name
// character), or 0 when it cannot be measured; Depth is the term's own nesting. Layout gets
// where the term's own items lie. Nested terms are followed on a stack of frames instead of by
// recursion: one loop over all items, no call per term, and no more stack however the AML nests.
UINT64 EFIAPI MeasureWhole(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft, UINT32 Depth,
                           AML_ITEM_LAYOUT *Layout) {
  if (Depth > AML_MAX_NESTING) {
    return 0;
  }
  MEASURE_FRAME Enclosing[AML_MAX_NESTING];
  UINT32 Open = 0;  // enclosing terms saved
  UINT64 Start = 0;
  UINT64 End = BytesLeft;
  Layout->ChildItems = 0;
  for (;;) {
    // Record's term starts at Start and must end by End.
    UINT64 Position;
    UINT64 TermEnd;
    if (!OpenTermBounds(Record, Term + Start, End - Start, &Position, &TermEnd)) {
      return 0;
    }
    Position += Start;
    End = Start + TermEnd;
    UINT32 Item = 0;
    // The items of Record's term, up to a nested term to open or the term's end; back in the
    // enclosing term when it is measured.
    for (;;) {
      const AML_OPCODE_RECORD *Nested = nullptr;
      UINT64 Size = 0;
      for (; Item < Record->ItemCount && Position < End; Item++) {
        if (Open == 0) {
          Layout->Offset[Item] = Position;
        }
        BOOLEAN Child = FALSE;
        Size = MeasureItem(Record->ItemFormat[Item], Term + Position, End - Position, Depth + Open + 1, &Child,
                           &Nested);
        if (Size == 0) {
          return 0;
        }
        if (Open == 0) {
          Layout->ChildItems |= static_cast<UINT32>(Child) << Item;
        }
        if (Size == NESTED_TERM) {
          break;
        }
        Position += Size;
      }
      if (Size == NESTED_TERM) {
        // Within what encloses it, the nested term's own bounds are found when it is opened.
        Enclosing[Open++] = MEASURE_FRAME{Record, Start, End, Item + 1};
        Record = Nested;
        Start = Position;
        break;
      }
      Size = (Record->Attributes & AML_ATTR_PKG_LENGTH) != 0 ? End - Start : Position - Start;
      if (Open == 0) {
        Layout->ItemsRead = Item;
        Layout->Offset[Item] = Position;
        return Size;
      }
      Position = Start + Size;
      const MEASURE_FRAME &Outer = Enclosing[--Open];
      Record = Outer.Record;
      Start = Outer.Start;
      End = Outer.End;
      Item = Outer.Item;
    }
  }
}

// Item Index of an outermost term, its nested terms measured one level down.
EFI_STATUS EFIAPI ParseItem(const AML_OPCODE_RECORD *Record, CONST UINT8 *Item, UINT64 BytesLeft, UINT32 Index,
                            EFI_ACPI_DATA_TYPE *DataType, CONST UINT8 **Data, UINT64 *DataSize) {
  if (Index == 0 || Index > Record->ItemCount) {
    return EFI_INVALID_PARAMETER;
  }
  AML_ITEM_FORMAT Format = Record->ItemFormat[Index - 1];
  if (DataType != nullptr) {
    *DataType = Format < AML_ITEM_FORMAT_COUNT ? gAmlItemDataType[Format] : EFI_ACPI_DATA_TYPE_NONE;
  }
  if (Data != nullptr) {
    *Data = Item;
  }
  UINT64 Size;
  if (Format != AML_ITEM_OBJECT) {
    Size = PlainItemSize(Format, Item, BytesLeft);
  } else {
    const AML_OPCODE_RECORD *Nested = AmlLookupOpcodeRecord(Item, BytesLeft);
    if (Nested == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if ((Nested->Attributes & AML_ATTR_NAME_CHAR) != 0) {
      // A name reference; of a method invocation only the name belongs to the item.
      if (DataType != nullptr) {
        *DataType = EFI_ACPI_DATA_TYPE_NAME_STRING;
      }
      Size = NameLength(Item, BytesLeft);
    } else {
      AML_ITEM_LAYOUT Layout;
      Size = MeasureWhole(Nested, Item, BytesLeft, 1, &Layout);
    }
  }
  if (Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *DataSize = Size;
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

UINT32 EFIAPI AmlDecodePkgLength(CONST UINT8 *Bytes, UINT64 BytesLeft, UINT64 *Length) {
  return DecodePkgLength(Bytes, BytesLeft, Length);
}

EFI_STATUS EFIAPI AmlNameStringLength(CONST UINT8 *Name, UINT64 BytesLeft, UINT64 *Length) {
  UINT64 Measured = NameLength(Name, BytesLeft);
  if (Measured == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *Length = Measured;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AmlParseItem(const AML_OPCODE_RECORD *Record, CONST UINT8 *Item, UINT64 BytesLeft, UINT32 Index,
                               EFI_ACPI_DATA_TYPE *DataType, CONST UINT8 **Data, UINT64 *DataSize) {
  return ParseItem(Record, Item, BytesLeft, Index, DataType, Data, DataSize);
}

EFI_STATUS EFIAPI AmlParseTerm(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft, UINT32 Index,
                               EFI_ACPI_DATA_TYPE *DataType, CONST UINT8 **Data, UINT64 *DataSize) {
  if ((Record->Attributes & AML_ATTR_NAME_CHAR) != 0) {
    // The bytes are a NameString, measurable only whole.
    if (Index != AML_WHOLE_TERM) {
      return EFI_INVALID_PARAMETER;
    }
    *DataSize = NameLength(Term, BytesLeft);
    return *DataSize == 0 ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  }
  if (Index == AML_WHOLE_TERM) {
    AML_ITEM_LAYOUT Layout;
    *DataSize = BytesLeft == 0 ? 0 : MeasureWhole(Record, Term, BytesLeft, 0, &Layout);
    return *DataSize == 0 ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  }
  if (DataType != nullptr) {
    *DataType = EFI_ACPI_DATA_TYPE_OPCODE;
  }
  if (Data != nullptr) {
    *Data = Term;
  }
  UINT64 OpSize = Term[0] == AML_EXT_OP_PREFIX ? 2 : 1;
  if (OpSize > BytesLeft) {
    return EFI_INVALID_PARAMETER;
  }
  *DataSize = OpSize;
  if (Index == 0) {
    return EFI_SUCCESS;
  }
  UINT64 Position = OpSize;
  UINT64 End = BytesLeft;
  if ((Record->Attributes & AML_ATTR_PKG_LENGTH) != 0 && !PkgBounds(Term, BytesLeft, OpSize, &Position, &End)) {
    return EFI_INVALID_PARAMETER;
  }
  // An item that was asked for and not reached lies outside the term.
  for (UINT32 Item = 1; Item <= Index && Item <= Record->ItemCount && Position < End; Item++) {
    UINT64 ItemSize = 0;
    EFI_STATUS Status = ParseItem(Record, Term + Position, End - Position, Item, DataType, Data, &ItemSize);
    if (EFI_ERROR(Status)) {
      return EFI_INVALID_PARAMETER;
    }
    if (Item == Index) {
      *DataSize = ItemSize;
      return EFI_SUCCESS;
    }
    Position += ItemSize;
  }
  return EFI_INVALID_PARAMETER;
}


EFI_STATUS EFIAPI AmlItemBounds(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft,
                                UINT64 *FirstItem, UINT64 *End) {
  if ((Record->Attributes & AML_ATTR_NAME_CHAR) != 0 || BytesLeft == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 OpSize = Term[0] == AML_EXT_OP_PREFIX ? 2 : 1;
  if (OpSize > BytesLeft) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Record->Attributes & AML_ATTR_PKG_LENGTH) == 0) {
    *FirstItem = OpSize;
    *End = BytesLeft;
    return EFI_SUCCESS;
  }
  return PkgBounds(Term, BytesLeft, OpSize, FirstItem, End) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI AmlMeasureTermLayout(UINT8 *Term, UINT64 BytesLeft, AML_TERM *Measured, AML_ITEM_LAYOUT *Layout) {
  const AML_OPCODE_RECORD *Record = AmlLookupOpcodeRecord(Term, BytesLeft);
  if (Record == nullptr || (Record->Attributes & AML_ATTR_NAME_CHAR) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Size = gAmlOpcodeIndex.FixedSize[Term[0]];
  if (Size != 0 && Size <= BytesLeft) {
    // A constant, a local or an argument, a good part of what a walk opens: its one integer item,
    // if it has one, follows the opcode.
    Layout->ChildItems = 0;
    Layout->ItemsRead = Record->ItemCount;
    Layout->Offset[0] = 1;
    Layout->Offset[Record->ItemCount] = Size;
  } else {
    Size = MeasureShallow(Record, Term, BytesLeft, Layout);
    if (Size == NESTED_TERM) {
      Size = MeasureWhole(Record, Term, BytesLeft, 0, Layout);
    }
    if (Size == 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Measured->Buffer = Term;
  Measured->Size = Size;
  Measured->Record = Record;
  Measured->ItemsEnd = Layout->ItemsRead == Record->ItemCount ? Term + Layout->Offset[Layout->ItemsRead] : nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AmlMeasureTerm(UINT8 *Term, UINT64 BytesLeft, AML_TERM *Measured) {
  AML_ITEM_LAYOUT Layout;
  return AmlMeasureTermLayout(Term, BytesLeft, Measured, &Layout);
}

EFI_STATUS EFIAPI AmlTermListStart(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 Size,
                                   CONST UINT8 **Start) {
  EFI_ACPI_DATA_TYPE DataType;
  CONST UINT8 *Last = nullptr;
  UINT64 LastSize = 0;
  if (EFI_ERROR(AmlParseTerm(Record, Term, Size, Record->ItemCount, &DataType, &Last, &LastSize))) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Offset = static_cast<UINT64>(Last - Term) + LastSize;
  if (DataType == EFI_ACPI_DATA_TYPE_OPCODE) {
    // No items (ElseOp): the list starts after the PkgLength.
    UINT64 Ignored = 0;
    UINT32 Encoding = DecodePkgLength(Term + Offset, Size - Offset, &Ignored);
    if (Encoding == 0) {
      return EFI_INVALID_PARAMETER;
    }
    Offset += Encoding;
  }
  *Start = Term + Offset;
  return EFI_SUCCESS;
}
}
