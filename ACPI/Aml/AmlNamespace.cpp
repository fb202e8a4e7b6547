#include <Aml/AmlNamespace.h>

#include <Aml/AmlParse.h>

// A search does not build the namespace as a tree of nodes. It goes through the declarations in
// the order a build would enter them and keeps, for every enclosing body, only how its scope
// stands to the name searched for: how many leading segments it shares with it and how many
// more it has. The first declaration that lands on the name is the answer, so a search stops
// there and costs what lies before it. Whether a body has a scope at all (not when its term
// repeats a declaration) is known at once on the way to the name; elsewhere it is settled only
// when a declaration inside could land on the name, by searching for the body's own name among
// the declarations before it. A body off the way to the name whose bytes hold no declaration
// named from the root or a parent scope is stepped over unread (OutOfReach), where a build
// would measure each of its terms: nothing in it can change the answer.

namespace {

// A target: the segments of the name searched for from the root, and which of its leading parts
// have been declared so far (Declared[Length], Length 1 to Count).
struct TARGET {
  UINT32 *Segs;
  UINT32 Count;
  UINT8 *Declared;
};

// A scope as it stands to the target: its first Common segments are the target's, then Extra
// segments that are not.
struct PLACE {
  UINT32 Common;
  UINT32 Extra;
};

enum BODY_STATE { BODY_SCOPE, BODY_NO_SCOPE, BODY_UNSETTLED };

// The body of one term being searched; the body of the namespace's root has no Term.
struct BODY {
  const BODY *Parent;
  CONST AML_TERM *Term;
  CONST UINT8 *Name;  // the NameString Term declares
  BODY_STATE State;   // BODY_UNSETTLED: placed only if Parent has a scope, or repeats a name
  PLACE At;           // where the body's relative names start, when it has a scope
};

struct SEARCH {
  TARGET Target;
  CONST AML_TERM *Top;
  CONST UINT8 *Limit;  // declarations starting here or later are not looked at; null: none
  UINT8 *Found;
  BOOLEAN Stop;        // found, or the limit reached
  UINT32 Nesting;      // searches this one is made for
};

// Searches made to settle a scope can need more of their own; beyond this many at once the AML
// is refused as too deep rather than risk the firmware stack.
constexpr UINT32 MAX_SETTLING_SEARCHES = 4;

UINT32 EFIAPI SegValue(CONST UINT8 *Seg) {
  return Seg[0] | (Seg[1] << 8) | (Seg[2] << 16) | (static_cast<UINT32>(Seg[3]) << 24);
}

// Segments that follow, with *Cursor moved to the first; 0 for the NullName.
UINT32 EFIAPI SegmentCount(CONST UINT8 **Cursor) {
  switch (**Cursor) {
    case AML_NULL_NAME:
      return 0;
    case AML_DUAL_NAME_PREFIX:
      *Cursor += 1;
      return 2;
    case AML_MULTI_NAME_PREFIX: {
      UINT32 Count = (*Cursor)[1];
      *Cursor += 2;
      return Count == 0 ? 1 : Count;  // measured as one segment, so resolved as one
    }
    default:
      return 1;
  }
}

// RootChar or the ParentPrefixChars of a NameString: *Cursor moves past them; TRUE for RootChar.
BOOLEAN EFIAPI SkipPrefix(CONST UINT8 **Cursor, UINT32 *Carets) {
  *Carets = 0;
  if (**Cursor == AML_ROOT_CHAR) {
    *Cursor += 1;
    return TRUE;
  }
  for (; **Cursor == AML_PARENT_PREFIX_CHAR; *Cursor += 1) {
    *Carets += 1;
  }
  return FALSE;
}

UINT32 EFIAPI NameSegments(CONST UINT8 *Name) {
  UINT32 Carets;
  SkipPrefix(&Name, &Carets);
  return SegmentCount(&Name);
}

// Segs (Count of them) followed by Name, resolved as the view resolves it: RootChar starts from
// the root, each caret takes a segment off (none past the root). Returns the new count.
UINT32 EFIAPI AppendName(UINT32 *Segs, UINT32 Count, CONST UINT8 *Name) {
  UINT32 Carets;
  if (SkipPrefix(&Name, &Carets)) {
    Count = 0;
  }
  Count = Carets > Count ? 0 : Count - Carets;
  UINT32 Segments = SegmentCount(&Name);
  for (UINT32 Seg = 0; Seg < Segments; Seg++, Name += AML_NAME_SEG_SIZE) {
    Segs[Count++] = SegValue(Name);
  }
  return Count;
}

// Moves At by Name as AppendName would move the segments themselves.
VOID EFIAPI Enter(CONST TARGET *Target, PLACE *At, CONST UINT8 *Name) {
  UINT32 Carets;
  if (SkipPrefix(&Name, &Carets)) {
    *At = PLACE{0, 0};
  }
  for (; Carets > 0; Carets--) {
    if (At->Extra > 0) {
      At->Extra--;
    } else if (At->Common > 0) {
      At->Common--;
    }
  }
  UINT32 Segments = SegmentCount(&Name);
  for (UINT32 Seg = 0; Seg < Segments; Seg++, Name += AML_NAME_SEG_SIZE) {
    if (At->Extra == 0 && At->Common < Target->Count && SegValue(Name) == Target->Segs[At->Common]) {
      At->Common++;
    } else {
      At->Extra++;
    }
  }
}

// Items are numbered from 1; 0 when the record has no NameString item.
inline UINT32 EFIAPI LastNameItem(const AML_OPCODE_RECORD *Record) {
  for (UINT32 Item = Record->ItemCount; Item >= 1; Item--) {
    if (Record->ItemFormat[Item - 1] == AML_ITEM_NAME) {
      return Item;
    }
  }
  return 0;
}

// The NameString with which Term declares its object: where the measure of the term found it
// (Layout), or parsed from the term when it was not measured here.
inline EFI_STATUS EFIAPI LocateDeclaredName(CONST AML_TERM *Term, CONST AML_ITEM_LAYOUT *Layout, CONST UINT8 **Name) {
  UINT32 Item = LastNameItem(Term->Record);
  if (Item == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Layout != nullptr) {
    // An item the measure did not reach lies outside the term.
    if (Item > Layout->ItemsRead) {
      return EFI_INVALID_PARAMETER;
    }
    *Name = Term->Buffer + Layout->Offset[Item - 1];
    return EFI_SUCCESS;
  }
  EFI_ACPI_DATA_TYPE DataType;
  UINT64 Size = 0;
  *Name = nullptr;
  if (EFI_ERROR(AmlParseTerm(Term->Record, Term->Buffer, Term->Size, Item, &DataType, Name, &Size)) ||
      *Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// Where Term's term list starts; a term measured here knows it from its measure.
EFI_STATUS EFIAPI LocateTermList(CONST AML_TERM *Term, CONST AML_ITEM_LAYOUT *Layout, CONST UINT8 **Start) {
  if (Layout == nullptr) {
    return AmlTermListStart(Term->Record, Term->Buffer, Term->Size, Start);
  }
  *Start = Term->ItemsEnd;
  return Term->ItemsEnd == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

BOOLEAN EFIAPI IsNamespaceTerm(CONST AML_TERM *Term) { return (Term->Record->Attributes & AML_ATTR_NAMESPACE) != 0; }

// A target with room for Capacity segments, in one pool block; Release frees it.
EFI_STATUS EFIAPI NewTarget(UINT32 Capacity, TARGET *Target) {
  VOID *Buffer = nullptr;
  UINTN SegBytes = static_cast<UINTN>(Capacity) * sizeof(UINT32);
  if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, SegBytes + Capacity + 1, &Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  Target->Segs = static_cast<UINT32 *>(Buffer);
  Target->Declared = static_cast<UINT8 *>(Buffer) + SegBytes;
  Target->Count = 0;
  return EFI_SUCCESS;
}

VOID EFIAPI ReleaseTarget(TARGET *Target) { FreePool(Target->Segs); }

// Layout: where Term's items lie, when the search measured it; null for the term searched.
EFI_STATUS EFIAPI SearchTerm(SEARCH *Search, CONST AML_TERM *Term, CONST AML_ITEM_LAYOUT *Layout, BODY *Parent,
                             UINT32 Depth);

// Segments of the names of Body and the bodies it stands in: room for the place of Body.
UINT32 EFIAPI ChainSegments(const BODY *Body) {
  UINT32 Count = 0;
  for (; Body != nullptr && Body->Term != nullptr; Body = Body->Parent) {
    Count += NameSegments(Body->Name);
  }
  return Count;
}

// The segments of Body's place; every body it is placed relative to has a scope.
UINT32 EFIAPI PlaceOf(const BODY *Body, UINT32 *Segs) {
  if (Body->Term == nullptr) {
    return 0;
  }
  UINT32 Count = Body->Name[0] == AML_ROOT_CHAR ? 0 : PlaceOf(Body->Parent, Segs);
  return AppendName(Segs, Count, Body->Name);
}

// Whether a term before Body's declares Body's place, searched as a name of its own.
EFI_STATUS EFIAPI DeclaredBefore(const SEARCH *Search, const BODY *Body, BOOLEAN *Declared) {
  if (Search->Nesting >= MAX_SETTLING_SEARCHES) {
    return EFI_ABORTED;
  }
  SEARCH Earlier = {};
  Earlier.Nesting = Search->Nesting + 1;
  EFI_STATUS Status = NewTarget(ChainSegments(Body), &Earlier.Target);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Earlier.Target.Count = PlaceOf(Body, Earlier.Target.Segs);
  Earlier.Top = Search->Top;
  Earlier.Limit = Body->Term->Buffer;
  BODY Root = {nullptr, nullptr, nullptr, BODY_SCOPE, {0, 0}};
  Status = Earlier.Target.Count == 0 ? EFI_SUCCESS : SearchTerm(&Earlier, Search->Top, nullptr, &Root, 0);
  ReleaseTarget(&Earlier.Target);
  *Declared = Earlier.Found != nullptr;
  return Status;
}

BOOLEAN EFIAPI AtRoot(const BODY *Body) { return Body->At.Common == 0 && Body->At.Extra == 0; }

// Settles whether Body has a scope.
EFI_STATUS EFIAPI Settle(const SEARCH *Search, BODY *Body) {
  if (Body->State != BODY_UNSETTLED) {
    return EFI_SUCCESS;
  }
  BODY *Parent = const_cast<BODY *>(Body->Parent);
  if (Body->Name[0] != AML_ROOT_CHAR) {
    EFI_STATUS Status = Settle(Search, Parent);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Parent->State == BODY_NO_SCOPE) {
      Body->State = BODY_NO_SCOPE;
      return EFI_SUCCESS;
    }
  }
  BOOLEAN Declared = FALSE;
  if (Body->Term->Buffer[0] != AML_SCOPE_OP && !AtRoot(Body)) {
    EFI_STATUS Status = DeclaredBefore(Search, Body, &Declared);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Body->State = Declared ? BODY_NO_SCOPE : BODY_SCOPE;
  return EFI_SUCCESS;
}

// Whether searching Child, a declaration that Body's list holds, can have no effect: one without
// a body of its own whose relative name, without carets, goes on from a place already off the
// way to the target, so it neither lands on the target nor declares a part of it. Most
// declarations of a large block are such, and skipping them spares a search step each.
BOOLEAN EFIAPI Inert(const SEARCH *Search, CONST AML_TERM *Child, CONST AML_ITEM_LAYOUT *Layout, const BODY *Body,
                     UINT32 Depth) {
  if ((Child->Record->Attributes & AML_ATTR_CHILDREN) != 0 || Body->At.Extra == 0 || Depth + 1 > AML_MAX_NESTING ||
      (Search->Limit != nullptr && Child->Buffer >= Search->Limit)) {
    return FALSE;
  }
  CONST UINT8 *Name;
  return !EFI_ERROR(LocateDeclaredName(Child, Layout, &Name)) && Name[0] != AML_ROOT_CHAR &&
         Name[0] != AML_PARENT_PREFIX_CHAR;
}

// The most bytes from a declaration's opcode to its NameString: ExtOpPrefix, opcode, PkgLength.
constexpr UINT64 MAX_NAME_OFFSET = 6;

// Whether the declaration an opcode at Op would start names its object with the NameString at
// Name: right after the opcode and its PkgLength, if it has one (every declaration but an Alias,
// whose name follows another NameString).
inline BOOLEAN EFIAPI NamesAt(CONST UINT8 *Op, CONST UINT8 *Name) {
  const AML_OPCODE_RECORD *Record = AmlLookupOpcodeRecord(Op, static_cast<UINT64>(Name - Op));
  if (Record == nullptr || (Record->Attributes & AML_ATTR_NAMESPACE) == 0 || Op[0] == AML_ALIAS_OP) {
    return FALSE;
  }
  UINT64 OpSize = Op[0] == AML_EXT_OP_PREFIX ? 2 : 1;
  if ((Record->Attributes & AML_ATTR_PKG_LENGTH) == 0) {
    return Op + OpSize == Name;
  }
  return Op + OpSize < Name && Op + OpSize + 1 + (Op[OpSize] >> 6) == Name;
}

// RootChar, ParentPrefixChar or AliasOp, the bytes MayDeclareUpwardAt looks further at.
inline BOOLEAN EFIAPI IsUpwardOrAlias(UINT8 Byte) {
  static_assert((AML_ROOT_CHAR | 0x02) == AML_PARENT_PREFIX_CHAR, "the two prefixes differ in bit 1");
  return (Byte | 0x02) == AML_PARENT_PREFIX_CHAR || Byte == AML_ALIAS_OP;
}

// Whether a declaration between Start and End could name its object from the root or from a
// parent scope with the byte at At, one that IsUpwardOrAlias accepts: At is the name's RootChar
// or first caret, or the opcode of an Alias whose second NameString starts with one.
BOOLEAN EFIAPI MayDeclareUpwardAt(CONST UINT8 *Start, CONST UINT8 *At, CONST UINT8 *End) {
  if ((*At | 0x02) == AML_PARENT_PREFIX_CHAR) {
    for (UINT64 Back = 1; Back <= MAX_NAME_OFFSET && Back <= static_cast<UINT64>(At - Start); Back++) {
      if (NamesAt(At - Back, At)) {
        return TRUE;
      }
    }
    return FALSE;
  }
  UINT64 First;
  if (*At != AML_ALIAS_OP || EFI_ERROR(AmlNameStringLength(At + 1, static_cast<UINT64>(End - At - 1), &First))) {
    return FALSE;
  }
  CONST UINT8 *Second = At + 1 + First;
  return Second < End && (*Second == AML_ROOT_CHAR || *Second == AML_PARENT_PREFIX_CHAR);
}

// Whether the bytes from Start to End may hold a declaration named from the root or from a parent
// scope. Only the bytes that could begin such a name or an Alias are looked at, found a word at a
// time: RootChar and ParentPrefixChar differ in one bit, so one comparison finds both.
BOOLEAN EFIAPI MayDeclareUpward(CONST UINT8 *Start, CONST UINT8 *End) {
  CONST UINT8 *At = Start;
  for (; End - At >= 8; At += 8) {
    UINT64 Word = LoadWord(At);
    UINT64 Prefix = (Word & ~EveryByte(0x02)) ^ EveryByte(AML_ROOT_CHAR);
    if ((ZeroBytes(Prefix) | ZeroBytes(Word ^ EveryByte(AML_ALIAS_OP))) == 0) {
      continue;
    }
    for (UINT32 Byte = 0; Byte < 8; Byte++) {
      if (IsUpwardOrAlias(At[Byte]) && MayDeclareUpwardAt(Start, At + Byte, End)) {
        return TRUE;
      }
    }
  }
  for (; At < End; At++) {
    if (IsUpwardOrAlias(*At) && MayDeclareUpwardAt(Start, At, End)) {
      return TRUE;
    }
  }
  return FALSE;
}

// The fewest bytes a declaration takes before a term of its own term list: its opcode, its
// PkgLength and a NameString that neither starts from the root nor climbs.
constexpr UINT64 MIN_ENCLOSING_BYTES = 6;

// Whether the search can step over the term list from Start to End of Body, a body at Depth,
// without a look at its terms. Off the way to the target, its declarations can reach the target
// only by a name from the root or a parent scope; without one, none of them lands on the target
// or declares a part of it, none settles a scope, and none lies deep enough to fail the search
// (every level of declarations inside takes MIN_ENCLOSING_BYTES). A settling search's limit must
// lie beyond the list. The scan costs a fraction of measuring every term, and most bodies of a
// large table are off the way to any one name.
BOOLEAN EFIAPI OutOfReach(const SEARCH *Search, const BODY *Body, CONST UINT8 *Start, CONST UINT8 *End,
                          UINT32 Depth) {
  if (Body->At.Extra == 0 || Start >= End || (Search->Limit != nullptr && End > Search->Limit)) {
    return FALSE;
  }
  UINT64 Levels = (static_cast<UINT64>(End - Start) - 1) / MIN_ENCLOSING_BYTES + 1;
  return Depth + Levels <= AML_MAX_NESTING && !MayDeclareUpward(Start, End);
}

EFI_STATUS EFIAPI SearchChildren(SEARCH *Search, CONST AML_TERM *Term, CONST AML_ITEM_LAYOUT *Layout, BODY *Body,
                                 UINT32 Depth) {
  if ((Term->Record->Attributes & AML_ATTR_CHILDREN) == 0) {
    return EFI_SUCCESS;
  }
  CONST UINT8 *Start;
  if (EFI_ERROR(LocateTermList(Term, Layout, &Start))) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Position = const_cast<UINT8 *>(Start);
  UINT8 *End = Term->Buffer + Term->Size;
  if (OutOfReach(Search, Body, Start, End, Depth)) {
    return EFI_SUCCESS;
  }
  while (Position < End) {
    AML_TERM Child;
    AML_ITEM_LAYOUT ChildLayout;
    if (EFI_ERROR(AmlMeasureTermLayout(Position, static_cast<UINT64>(End - Position), &Child, &ChildLayout))) {
      break;
    }
    Position += Child.Size;
    // Most terms of a body declare nothing: only the limit of a settling search concerns them.
    if (!IsNamespaceTerm(&Child) && (Search->Limit == nullptr || Child.Buffer < Search->Limit)) {
      continue;
    }
    if (Inert(Search, &Child, &ChildLayout, Body, Depth)) {
      continue;
    }
    EFI_STATUS Status = SearchTerm(Search, &Child, &ChildLayout, Body, Depth + 1);
    if (Search->Stop) {
      return Status;
    }
    // Only a term that cannot be named ends the list quietly; nesting too deep fails the search.
    if (Status == EFI_INVALID_PARAMETER) {
      break;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SearchTerm(SEARCH *Search, CONST AML_TERM *Term, CONST AML_ITEM_LAYOUT *Layout, BODY *Parent,
                             UINT32 Depth) {
  if (Search->Limit != nullptr && Term->Buffer >= Search->Limit) {
    Search->Stop = TRUE;
    return EFI_SUCCESS;
  }
  if (!IsNamespaceTerm(Term)) {
    return EFI_SUCCESS;
  }
  if (Depth > AML_MAX_NESTING) {
    return EFI_ABORTED;
  }
  BODY Body = {Parent, Term, nullptr, BODY_SCOPE, {0, 0}};
  if (EFI_ERROR(LocateDeclaredName(Term, Layout, &Body.Name))) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Relative = Body.Name[0] != AML_ROOT_CHAR;
  BOOLEAN IsScope = Term->Buffer[0] == AML_SCOPE_OP;
  Body.At = Relative ? Parent->At : PLACE{0, 0};
  Enter(&Search->Target, &Body.At, Body.Name);
  BOOLEAN OnTheWay = Body.At.Extra == 0 && Body.At.Common > 0;
  if (Relative && Parent->State == BODY_UNSETTLED && OnTheWay && !IsScope) {
    EFI_STATUS Status = Settle(Search, Parent);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Relative && Parent->State != BODY_SCOPE) {
    Body.State = Parent->State;  // left out, or placed only if the parent turns out to have a scope
  } else if (IsScope || AtRoot(&Body)) {
    Body.State = BODY_SCOPE;
  } else if (OnTheWay) {
    if (Search->Target.Declared[Body.At.Common] != 0) {
      Body.State = BODY_NO_SCOPE;
    } else {
      Search->Target.Declared[Body.At.Common] = 1;
      if (Body.At.Common == Search->Target.Count) {
        Search->Found = Term->Buffer;
        Search->Stop = TRUE;
        return EFI_SUCCESS;
      }
    }
  } else {
    Body.State = BODY_UNSETTLED;
  }
  return SearchChildren(Search, Term, Layout, &Body, Depth);
}

}  // namespace

extern "C" {

EFI_STATUS EFIAPI AmlSearchPath(CONST AML_TERM *Term, CONST UINT8 *NameString, UINT8 **Object, BOOLEAN FromRoot) {
  *Object = nullptr;
  if (!IsNamespaceTerm(Term)) {
    return EFI_SUCCESS;
  }
  CONST UINT8 *TermName;
  CONST UINT8 *ListStart;
  if (EFI_ERROR(LocateDeclaredName(Term, nullptr, &TermName)) ||
      ((Term->Record->Attributes & AML_ATTR_CHILDREN) != 0 &&
       EFI_ERROR(AmlTermListStart(Term->Record, Term->Buffer, Term->Size, &ListStart)))) {
    return EFI_INVALID_PARAMETER;
  }
  SEARCH Search = {};
  if (EFI_ERROR(NewTarget(NameSegments(TermName) + NameSegments(NameString), &Search.Target))) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 Start = FromRoot ? 0 : AppendName(Search.Target.Segs, 0, TermName);
  Search.Target.Count = AppendName(Search.Target.Segs, Start, NameString);
  Search.Top = Term;
  BODY Root = {nullptr, nullptr, nullptr, BODY_SCOPE, {0, 0}};
  // The root itself is never a declared object.
  EFI_STATUS Status = Search.Target.Count == 0 ? EFI_SUCCESS : SearchTerm(&Search, Term, nullptr, &Root, 0);
  ReleaseTarget(&Search.Target);
  if (Status == EFI_OUT_OF_RESOURCES) {
    return Status;
  }
  if (EFI_ERROR(Status)) {
    return EFI_INVALID_PARAMETER;
  }
  *Object = Search.Found;
  return EFI_SUCCESS;
}
}
