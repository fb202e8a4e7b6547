#include <ReadyToBoot/AmlScanner.h>

#include <ReadyToBoot/AmlDeclarations.h>

#include <Aml/AmlParse.h>

namespace {

// A PkgLength takes one to four bytes, so the opcode stands two to five bytes before the name.
constexpr UINTN PKG_LENGTH_MIN_DISTANCE = 2;
constexpr UINTN PKG_LENGTH_MAX_DISTANCE = 5;

struct AML_KIND_RULE {
  UINT8 Opcode;  // the last opcode byte; 0 marks a value that is not a kind
  BOOLEAN Extended;
  BOOLEAN HasPkgLength;
  UINT8 FixedBytes;  // between the name segment and the data or TermList
};

const AML_KIND_RULE mKindRules[] = {
    {0, FALSE, FALSE, 0},
    {AML_SCOPE_OP, FALSE, TRUE, 0},  // AML_KIND_SCOPE
    {0, FALSE, FALSE, 0},
    {AML_NAME_OP, FALSE, FALSE, 0},              // AML_KIND_NAME
    {AML_EXT_PROCESSOR_OP, TRUE, TRUE, 6},       // AML_KIND_PROCESSOR: ProcID, PblkAddr, PblkLen
    {AML_EXT_THERMAL_ZONE_OP, TRUE, TRUE, 0},    // AML_KIND_THERMAL_ZONE
    {AML_EXT_DEVICE_OP, TRUE, TRUE, 0},          // AML_KIND_DEVICE
    {AML_METHOD_OP, FALSE, TRUE, 1},             // AML_KIND_METHOD: MethodFlags
    {AML_EXT_POWER_RES_OP, TRUE, TRUE, 3},       // AML_KIND_POWER_RESOURCE: SystemLevel, ResourceOrder
    {AML_EXT_REGION_OP, TRUE, FALSE, 0},         // AML_KIND_OPERATION_REGION
};

const AML_KIND_RULE *FindKindRule(UINT32 Kind) {
  if (Kind >= sizeof(mKindRules) / sizeof(mKindRules[0]) || mKindRules[Kind].Opcode == 0) {
    return nullptr;
  }
  return &mKindRules[Kind];
}

// Offset of the first four-byte window at or after From that equals Segment, or Length. Eight
// bytes at a time are searched for the segment's first character (a byte equal to it is a zero
// byte of Word ^ Lead), and only windows starting with it are compared.
UINTN FindSegmentFrom(CONST UINT8 *Buffer, UINTN Length, UINTN From, CONST UINT8 *Segment) {
  if (Length < AML_NAME_SEG_SIZE) {
    return Length;
  }
  UINTN Last = Length - AML_NAME_SEG_SIZE;
  UINTN Offset = From;
  UINT64 Lead = EveryByte(Segment[0]);
  for (; Offset + sizeof(UINT64) <= Last + 1; Offset += sizeof(UINT64)) {
    if (ZeroBytes(LoadWord(Buffer + Offset) ^ Lead) == 0) {
      continue;
    }
    for (UINTN Byte = 0; Byte < sizeof(UINT64); Byte++) {
      if (SameNameSeg(Buffer + Offset + Byte, Segment)) {
        return Offset + Byte;
      }
    }
  }
  for (; Offset <= Last; Offset++) {
    if (SameNameSeg(Buffer + Offset, Segment)) {
      return Offset;
    }
  }
  return Length;
}

// Whether the kind's opcode (with its 0x5B prefix when extended) stands Distance bytes before
// NameOffset, entirely inside the body.
BOOLEAN OpcodeBefore(CONST UINT8 *Body, UINTN NameOffset, UINTN Distance, const AML_KIND_RULE *Rule) {
  UINTN Reach = Distance + (Rule->Extended ? 1 : 0);
  if (NameOffset < Reach) {
    return FALSE;
  }
  UINTN Opcode = NameOffset - Distance;
  return Body[Opcode] == Rule->Opcode && (!Rule->Extended || Body[Opcode - 1] == AML_EXT_OP_PREFIX);
}

// The ACPI PkgLength encoding at Offset. The opcode stands at most five bytes before the name, so
// the at most four PkgLength bytes end inside the name segment, which lies inside the body.
UINT64 DecodePkgLength(CONST UINT8 *Body, UINTN Offset) {
  UINT8 Lead = Body[Offset];
  UINTN FollowBytes = Lead >> 6;
  if (FollowBytes == 0) {
    return Lead & 0x3F;
  }
  UINT64 Length = 0;
  for (UINTN Index = FollowBytes; Index > 0; Index--) {
    Length = (Length << 8) | Body[Offset + Index];
  }
  return (Length << 4) | (Lead & 0x0F);
}

// Offset of the kind's opcode byte in front of NameOffset, or NameOffset when there is none.
UINTN LocateOpcode(CONST UINT8 *Body, UINTN NameOffset, const AML_KIND_RULE *Rule) {
  if (!Rule->HasPkgLength) {
    return OpcodeBefore(Body, NameOffset, 1, Rule) ? NameOffset - 1 : NameOffset;
  }
  for (UINTN Distance = PKG_LENGTH_MIN_DISTANCE; Distance <= PKG_LENGTH_MAX_DISTANCE; Distance++) {
    if (OpcodeBefore(Body, NameOffset, Distance, Rule)) {
      return NameOffset - Distance;
    }
  }
  return NameOffset;
}

// Fills Location when the segment at SegOffset is the name of an object of the kind.
BOOLEAN MatchObject(UINT8 *Body, UINTN BodyLength, UINTN SegOffset, UINT32 Kind, const AML_KIND_RULE *Rule,
                    AML_OBJECT_LOCATION *Location) {
  UINTN NameOffset = SegOffset;
  if (SegOffset > 0 && (Body[SegOffset - 1] == AML_ROOT_CHAR || Body[SegOffset - 1] == AML_PARENT_PREFIX_CHAR)) {
    NameOffset = SegOffset - 1;
  }
  UINTN Opcode = LocateOpcode(Body, NameOffset, Rule);
  if (Opcode == NameOffset) {
    return FALSE;
  }
  // A term whose fixed bytes would run past the body cannot be this object.
  UINTN DataOffset = SegOffset + AML_NAME_SEG_SIZE + Rule->FixedBytes;
  if (DataOffset > BodyLength) {
    return FALSE;
  }
  Location->TermStart = Body + Opcode - (Rule->Extended ? 1 : 0);
  Location->NameStart = Body + NameOffset;
  Location->DataStart = Body + DataOffset;
  Location->Kind = Kind;
  Location->PkgLength = Rule->HasPkgLength ? DecodePkgLength(Body, Opcode + 1) : 0;
  return TRUE;
}

UINTN IntegerWidth(UINT8 Prefix) {
  switch (Prefix) {
    case AML_BYTE_PREFIX:
      return 1;
    case AML_WORD_PREFIX:
      return 2;
    case AML_DWORD_PREFIX:
      return 4;
    case AML_QWORD_PREFIX:
      return 8;
    default:
      return 0;
  }
}

// Rewrites the integer constant at Data (Available bytes to the body's end) in its own size.
EFI_STATUS WriteIntegerConst(UINT8 *Data, UINTN Available, UINT64 Value) {
  if (Available == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Data[0] == AML_ZERO_OP || Data[0] == AML_ONE_OP) {
    if (Value > 1) {
      return EFI_INVALID_PARAMETER;
    }
    Data[0] = (UINT8)Value;
    return EFI_SUCCESS;
  }
  UINTN Width = IntegerWidth(Data[0]);
  if (Width == 0 || Width >= Available) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < Width; Index++) {
    Data[1 + Index] = (UINT8)(Value >> (8 * Index));
  }
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

BOOLEAN MakeNameSeg(CONST CHAR8 *Name, UINT8 Segment[AML_NAME_SEG_SIZE]) {
  if (Name == nullptr) {
    return FALSE;
  }
  UINTN Length = 0;
  while (Length <= AML_NAME_SEG_SIZE && Name[Length] != '\0') {
    Length++;
  }
  if (Length == 0 || Length > AML_NAME_SEG_SIZE) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < AML_NAME_SEG_SIZE; Index++) {
    Segment[Index] = Index < Length ? (UINT8)Name[Index] : (UINT8)'_';
  }
  return TRUE;
}

UINT8 *FindNameSeg(UINT8 *Buffer, CONST CHAR8 *Name, UINTN BufferLength) {
  UINT8 Segment[AML_NAME_SEG_SIZE];
  if (Buffer == nullptr || !MakeNameSeg(Name, Segment)) {
    return nullptr;
  }
  UINTN Offset = FindSegmentFrom(Buffer, BufferLength, 0, Segment);
  return Offset < BufferLength ? Buffer + Offset : nullptr;
}

EFI_STATUS FindAmlObject(UINT8 *Body, UINTN BodyLength, CONST CHAR8 *Name, UINT32 Kind,
                         AML_OBJECT_LOCATION *Location) {
  UINT8 Segment[AML_NAME_SEG_SIZE];
  if (!MakeNameSeg(Name, Segment) || Location == nullptr || (Body == nullptr && BodyLength != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  const AML_KIND_RULE *Rule = FindKindRule(Kind);
  if (Rule == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINTN From = 0;;) {
    UINTN SegOffset = FindSegmentFrom(Body, BodyLength, From, Segment);
    if (SegOffset >= BodyLength) {
      return EFI_NOT_FOUND;
    }
    if (MatchObject(Body, BodyLength, SegOffset, Kind, Rule, Location)) {
      return EFI_SUCCESS;
    }
    From = SegOffset + AML_NAME_SEG_SIZE;
  }
}

// The declaration is found by walking the terms: a reference that happens to follow a byte 0x08
// (Store (0x08, NAME)) is no Name, and writing "its" data would overwrite the next term.
EFI_STATUS SetAmlNameValue(UINT8 *Body, UINTN BodyLength, CONST CHAR8 *Name, UINT64 Value) {
  return SetAmlNameValues(Body, BodyLength, &Name, &Value, 1);
}

// A write keeps every term's size, so the names of a group are found in one walk and then
// written in order, as one walk per name between the writes would find them.
EFI_STATUS SetAmlNameValues(UINT8 *Body, UINTN BodyLength, CONST CHAR8 *CONST *Names, CONST UINT64 *Values,
                            UINTN Count) {
  for (UINTN First = 0; First < Count; First += AML_MAX_SOUGHT_NAMES) {
    UINTN Group = Count - First < AML_MAX_SOUGHT_NAMES ? Count - First : AML_MAX_SOUGHT_NAMES;
    UINT8 *Data[AML_MAX_SOUGHT_NAMES];
    UINT64 DataSize[AML_MAX_SOUGHT_NAMES];
    FindAmlNamesData(Body, BodyLength, Names + First, Group, Data, DataSize);
    for (UINTN Index = 0; Index < Group; Index++) {
      UINT8 Segment[AML_NAME_SEG_SIZE];
      if (!MakeNameSeg(Names[First + Index], Segment)) {
        return EFI_INVALID_PARAMETER;
      }
      if (Data[Index] == NULL) {
        return EFI_NOT_FOUND;
      }
      EFI_STATUS Status = WriteIntegerConst(Data[Index], (UINTN)DataSize[Index], Values[First + Index]);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

UINT8 *AmlBody(EFI_ACPI_DESCRIPTION_HEADER *Table, UINTN *BodyLength) {
  *BodyLength = Table->Length > sizeof(*Table) ? Table->Length - sizeof(*Table) : 0;
  return reinterpret_cast<UINT8 *>(Table) + sizeof(*Table);
}
}
