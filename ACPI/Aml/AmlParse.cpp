#include <Aml/AmlParse.h>

namespace {

BOOLEAN IsLeadNameChar(UINT8 Char) { return Char == '_' || (Char >= 'A' && Char <= 'Z'); }

BOOLEAN IsNameChar(UINT8 Char) { return IsLeadNameChar(Char) || (Char >= '0' && Char <= '9'); }

BOOLEAN IsValidNameSeg(CONST UINT8 *Seg) {
  return IsLeadNameChar(Seg[0]) && IsNameChar(Seg[1]) && IsNameChar(Seg[2]) && IsNameChar(Seg[3]);
}

// Bytes of RootChar or of the ParentPrefixChars that start the NameString, within BytesLeft.
UINT64 NamePrefixLength(CONST UINT8 *Name, UINT64 BytesLeft) {
  if (Name[0] == AML_ROOT_CHAR) {
    return 1;
  }
  UINT64 Carets = 0;
  while (Carets < BytesLeft && Name[Carets] == AML_PARENT_PREFIX_CHAR) {
    Carets++;
  }
  return Carets;
}

EFI_STATUS ParseTermAtDepth(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft, UINT32 Index,
                            EFI_ACPI_DATA_TYPE *DataType, CONST UINT8 **Data, UINT64 *DataSize, UINT32 Depth);

UINT64 FixedItemSize(AML_ITEM_FORMAT Format) {
  switch (Format) {
    case AML_ITEM_UINT8:
      return 1;
    case AML_ITEM_UINT16:
      return 2;
    case AML_ITEM_UINT32:
      return 4;
    case AML_ITEM_UINT64:
      return 8;
    default:
      return 0;
  }
}

EFI_STATUS MeasureString(CONST UINT8 *Item, UINT64 BytesLeft, UINT64 *Size) {
  for (UINT64 Offset = 0; Offset < BytesLeft; Offset++) {
    if (Item[Offset] == 0) {
      *Size = Offset + 1;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

// A nested term, or a name reference (of a method invocation only the name belongs to the item).
EFI_STATUS MeasureObject(CONST UINT8 *Item, UINT64 BytesLeft, EFI_ACPI_DATA_TYPE *DataType, UINT64 *Size,
                         UINT32 Depth) {
  const AML_OPCODE_RECORD *Nested = AmlFindOpcodeRecord(Item, BytesLeft);
  if (Nested == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Nested->Attributes & AML_ATTR_NAME_CHAR) != 0) {
    if (DataType != nullptr) {
      *DataType = EFI_ACPI_DATA_TYPE_NAME_STRING;
    }
    return AmlNameStringLength(Item, BytesLeft, Size);
  }
  EFI_STATUS Status = ParseTermAtDepth(Nested, Item, BytesLeft, AML_WHOLE_TERM, nullptr, nullptr, Size, Depth + 1);
  if (EFI_ERROR(Status) || *Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS MeasureItem(AML_ITEM_FORMAT Format, CONST UINT8 *Item, UINT64 BytesLeft, EFI_ACPI_DATA_TYPE *DataType,
                       UINT64 *Size, UINT32 Depth) {
  switch (Format) {
    case AML_ITEM_NAME:
      return AmlNameStringLength(Item, BytesLeft, Size);
    case AML_ITEM_STRING:
      return MeasureString(Item, BytesLeft, Size);
    case AML_ITEM_OBJECT:
      return MeasureObject(Item, BytesLeft, DataType, Size, Depth);
    default:
      *Size = FixedItemSize(Format);
      return *Size == 0 ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  }
}

EFI_STATUS ParseItemAtDepth(const AML_OPCODE_RECORD *Record, CONST UINT8 *Item, UINT64 BytesLeft, UINT32 Index,
                            EFI_ACPI_DATA_TYPE *DataType, CONST UINT8 **Data, UINT64 *DataSize, UINT32 Depth) {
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
  UINT64 Size = 0;
  EFI_STATUS Status = MeasureItem(Format, Item, BytesLeft, DataType, &Size, Depth);
  if (EFI_ERROR(Status) || Size > BytesLeft) {
    return EFI_INVALID_PARAMETER;
  }
  *DataSize = Size;
  return EFI_SUCCESS;
}

// A record that marks a name character: the bytes are a NameString, measurable only whole.
EFI_STATUS MeasureBareName(CONST UINT8 *Term, UINT64 BytesLeft, UINT32 Index, UINT64 *DataSize) {
  if (Index != AML_WHOLE_TERM) {
    return EFI_INVALID_PARAMETER;
  }
  return AmlNameStringLength(Term, BytesLeft, DataSize);
}

// Offsets from the term's first byte: where its items start and where the term must end.
struct TERM_BOUNDS {
  UINT64 FirstItem;
  UINT64 End;
};

EFI_STATUS FindTermBounds(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft, UINT64 OpSize,
                          TERM_BOUNDS *Bounds) {
  if ((Record->Attributes & AML_ATTR_PKG_LENGTH) == 0) {
    Bounds->FirstItem = OpSize;
    Bounds->End = BytesLeft;
    return EFI_SUCCESS;
  }
  UINT64 PkgLength = 0;
  UINT32 Encoding = AmlDecodePkgLength(Term + OpSize, BytesLeft - OpSize, &PkgLength);
  if (Encoding == 0 || PkgLength > BytesLeft - OpSize) {
    return EFI_INVALID_PARAMETER;
  }
  Bounds->FirstItem = OpSize + Encoding;
  Bounds->End = OpSize + PkgLength;
  return EFI_SUCCESS;
}

EFI_STATUS ParseTermAtDepth(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft, UINT32 Index,
                            EFI_ACPI_DATA_TYPE *DataType, CONST UINT8 **Data, UINT64 *DataSize, UINT32 Depth) {
  if (Depth > AML_MAX_NESTING) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Record->Attributes & AML_ATTR_NAME_CHAR) != 0) {
    return MeasureBareName(Term, BytesLeft, Index, DataSize);
  }
  if (Index != AML_WHOLE_TERM) {
    if (DataType != nullptr) {
      *DataType = EFI_ACPI_DATA_TYPE_OPCODE;
    }
    if (Data != nullptr) {
      *Data = Term;
    }
  }
  UINT64 OpSize = Term[0] == AML_EXT_OP_PREFIX ? 2 : 1;
  if (OpSize > BytesLeft) {
    return EFI_INVALID_PARAMETER;
  }
  *DataSize = OpSize;
  if (Index == 0) {
    return EFI_SUCCESS;
  }
  TERM_BOUNDS Bounds;
  if (EFI_ERROR(FindTermBounds(Record, Term, BytesLeft, OpSize, &Bounds))) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Position = Bounds.FirstItem;
  for (UINT32 Item = 1; Item <= Index && Item <= Record->ItemCount && Position < Bounds.End; Item++) {
    UINT64 ItemSize = 0;
    EFI_STATUS Status = ParseItemAtDepth(Record, Term + Position, Bounds.End - Position, Item, DataType, Data,
                                         &ItemSize, Depth);
    if (EFI_ERROR(Status)) {
      return EFI_INVALID_PARAMETER;
    }
    if (Item == Index) {
      *DataSize = ItemSize;
      return EFI_SUCCESS;
    }
    Position += ItemSize;
  }
  // Past the end only when a PkgLength is shorter than its own encoding; an item that was asked
  // for and not reached lies outside the term.
  if (Position > Bounds.End || Index != AML_WHOLE_TERM) {
    return EFI_INVALID_PARAMETER;
  }
  *DataSize = (Record->Attributes & AML_ATTR_PKG_LENGTH) != 0 ? Bounds.End : Position;
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

UINT32 AmlDecodePkgLength(CONST UINT8 *Bytes, UINT64 BytesLeft, UINT64 *Length) {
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

EFI_STATUS AmlNameStringLength(CONST UINT8 *Name, UINT64 BytesLeft, UINT64 *Length) {
  if (BytesLeft == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Position = NamePrefixLength(Name, BytesLeft);
  if (Position >= BytesLeft) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Segments = 1;
  switch (Name[Position]) {
    case AML_NULL_NAME:
      // The root, or a parent scope (Notify (^, ...)); a NullName alone names nothing.
      if (Position == 0) {
        return EFI_INVALID_PARAMETER;
      }
      *Length = Position + 1;
      return EFI_SUCCESS;
    case AML_DUAL_NAME_PREFIX:
      Segments = 2;
      Position += 1;
      break;
    case AML_MULTI_NAME_PREFIX:
      if (Position + 1 >= BytesLeft) {
        return EFI_INVALID_PARAMETER;
      }
      Segments = Name[Position + 1] == 0 ? 1 : Name[Position + 1];
      Position += 2;
      break;
    default:
      break;
  }
  if (Segments * AML_NAME_SEG_SIZE > BytesLeft - Position) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT64 Seg = 0; Seg < Segments; Seg++) {
    if (!IsValidNameSeg(Name + Position + Seg * AML_NAME_SEG_SIZE)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  *Length = Position + Segments * AML_NAME_SEG_SIZE;
  return EFI_SUCCESS;
}

EFI_STATUS AmlParseItem(const AML_OPCODE_RECORD *Record, CONST UINT8 *Item, UINT64 BytesLeft, UINT32 Index,
                        EFI_ACPI_DATA_TYPE *DataType, CONST UINT8 **Data, UINT64 *DataSize) {
  return ParseItemAtDepth(Record, Item, BytesLeft, Index, DataType, Data, DataSize, 0);
}

EFI_STATUS AmlParseTerm(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft, UINT32 Index,
                        EFI_ACPI_DATA_TYPE *DataType, CONST UINT8 **Data, UINT64 *DataSize) {
  return ParseTermAtDepth(Record, Term, BytesLeft, Index, DataType, Data, DataSize, 0);
}

EFI_STATUS AmlItemBounds(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft, UINT64 *FirstItem,
                         UINT64 *End) {
  UINT64 OpSize = Term[0] == AML_EXT_OP_PREFIX ? 2 : 1;
  TERM_BOUNDS Bounds;
  if ((Record->Attributes & AML_ATTR_NAME_CHAR) != 0 || OpSize > BytesLeft ||
      EFI_ERROR(FindTermBounds(Record, Term, BytesLeft, OpSize, &Bounds))) {
    return EFI_INVALID_PARAMETER;
  }
  *FirstItem = Bounds.FirstItem;
  *End = Bounds.End;
  return EFI_SUCCESS;
}

EFI_STATUS AmlMeasureTerm(UINT8 *Term, UINT64 BytesLeft, AML_TERM *Measured) {
  const AML_OPCODE_RECORD *Record = AmlFindOpcodeRecord(Term, BytesLeft);
  if (Record == nullptr || (Record->Attributes & AML_ATTR_NAME_CHAR) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Size = 0;
  if (EFI_ERROR(AmlParseTerm(Record, Term, BytesLeft, AML_WHOLE_TERM, nullptr, nullptr, &Size)) || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  Measured->Buffer = Term;
  Measured->Size = Size;
  Measured->Record = Record;
  return EFI_SUCCESS;
}

EFI_STATUS AmlTermListStart(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 Size, CONST UINT8 **Start) {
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
    UINT32 Encoding = AmlDecodePkgLength(Term + Offset, Size - Offset, &Ignored);
    if (Encoding == 0) {
      return EFI_INVALID_PARAMETER;
    }
    Offset += Encoding;
  }
  *Start = Term + Offset;
  return EFI_SUCCESS;
}
}
