/*
 * Walks AML term by term and either hides the declarations whose last name segment matches, or
 * reports where their data lies. One recursive walk serves both uses: it measures a term, compares
 * its declared segment with the sought ones and hands a match to a visitor, which can end the
 * walk. The entry points split long name lists into groups, each with its own walk. Hiding edits
 * the caller's AML in place, and the pointers returned point into it.
 */
#include <ReadyToBoot/AmlDeclarations.h>

#include <Aml/AmlParse.h>
#include <ReadyToBoot/AmlScanner.h>

namespace {

BOOLEAN IsOpcode(const AML_OPCODE_RECORD *Record, UINT8 Opcode) {
  return Record->Opcode == Opcode && Record->SubOpcode == 0;
}

// The last segment of the NameString a Name or Method term declares, or null for other terms:
// the term's first item, where its measure found it.
UINT8 *DeclaredSegment(CONST AML_TERM *Term, CONST AML_ITEM_LAYOUT *Layout) {
  // The first item lies between Offset[0] and Offset[1]; under four bytes it cannot hold a
  // segment.
  if ((!IsOpcode(Term->Record, AML_NAME_OP) && !IsOpcode(Term->Record, AML_METHOD_OP)) || Layout->ItemsRead == 0 ||
      Layout->Offset[1] - Layout->Offset[0] < AML_NAME_SEG_SIZE) {
    return nullptr;
  }
  // Counting back from the item's end skips any prefix or path: for \_S3_ at offsets 1 to 6, the
  // segment starts at 2.
  return Term->Buffer + Layout->Offset[1] - AML_NAME_SEG_SIZE;
}

// Told of each declaration of one of the segments; FALSE ends the walk.
typedef BOOLEAN (*DECLARATION_VISIT)(CONST AML_TERM *Term, UINT8 *Segment, VOID *Context);

// The segments a walk looks for.
typedef struct {
  UINT8 Segment[AML_MAX_SOUGHT_NAMES][AML_NAME_SEG_SIZE];
  UINTN Count;
} SEGMENTS;

BOOLEAN IsSought(CONST SEGMENTS *Sought, CONST UINT8 *Declared) {
  for (UINTN Index = 0; Index < Sought->Count; Index++) {
    if (SameNameSeg(Declared, Sought->Segment[Index])) {
      return TRUE;
    }
  }
  return FALSE;
}

// Returns FALSE once a visit has ended the walk.
BOOLEAN WalkList(UINT8 *List, UINT64 Length, CONST SEGMENTS *Sought, BOOLEAN Nested, UINT32 Depth,
                 DECLARATION_VISIT Visit, VOID *Context) {
  for (UINT64 Offset = 0; Offset < Length;) {
    AML_TERM Term;
    AML_ITEM_LAYOUT Layout;
    if (EFI_ERROR(AmlMeasureTermLayout(List + Offset, Length - Offset, &Term, &Layout))) {
      // TRUE gives up this list only; the caller goes on with the term after the enclosing block.
      return TRUE;
    }
    Offset += Term.Size;
    UINT8 *Declared = DeclaredSegment(&Term, &Layout);
    if (Declared != nullptr && IsSought(Sought, Declared)) {
      if (!Visit(&Term, Declared, Context)) {
        return FALSE;
      }
      continue;
    }
    // A term whose items do not all lie inside it has no term list.
    UINT8 *Body = Term.ItemsEnd;
    // Blocks at the nesting limit are skipped, not reported, which bounds the recursion.
    if (!Nested || Depth >= AML_MAX_NESTING || (Term.Record->Attributes & AML_ATTR_CHILDREN) == 0 ||
        IsOpcode(Term.Record, AML_METHOD_OP) || Body == nullptr) {
      continue;
    }
    if (!WalkList(Body, static_cast<UINT64>(Term.Buffer + Term.Size - Body), Sought, Nested, Depth + 1, Visit, Context)) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN HideDeclaration(CONST AML_TERM *, UINT8 *Segment, VOID *Context) {
  // Changing one byte keeps the term's size, so the running walk stays aligned: _S3_ becomes XS3_.
  Segment[0] = AML_HIDDEN_NAME_LEAD;
  (*static_cast<UINTN *>(Context))++;
  return TRUE;
}

// The first Name declaring each sought segment, filled in as the walk meets them.
typedef struct {
  CONST SEGMENTS *Sought;
  UINT8 **Data;
  UINT64 *Size;
  // Entries of Data still null; the walk ends when this reaches zero.
  UINTN Missing;
} NAME_DATA;

BOOLEAN TakeNameData(CONST AML_TERM *Term, UINT8 *Segment, VOID *Context) {
  // A Method of the same name has no data object, so the search continues.
  if (!IsOpcode(Term->Record, AML_NAME_OP)) {
    return TRUE;
  }
  auto *Found = static_cast<NAME_DATA *>(Context);
  for (UINTN Index = 0; Index < Found->Sought->Count; Index++) {
    // The null test keeps the first declaration. There is no early exit, so a name listed twice
    // gets both entries filled.
    if (Found->Data[Index] == nullptr && SameNameSeg(Segment, Found->Sought->Segment[Index])) {
      Found->Data[Index] = Segment + AML_NAME_SEG_SIZE;
      // For the bytes 08 53 53 33 5F 0A 01 the data starts at 5 and the size is 7 - 5 = 2, prefix
      // included.
      Found->Size[Index] = static_cast<UINT64>(Term->Buffer + Term->Size - Found->Data[Index]);
      Found->Missing--;
    }
  }
  return Found->Missing > 0;
}

}  // namespace

extern "C" {

UINTN HideAmlDeclarations(UINT8 *List, UINT64 Length, CONST CHAR8 *Name, BOOLEAN Nested) {
  return HideAmlDeclarationsOf(List, Length, &Name, 1, Nested);
}

UINTN HideAmlDeclarationsOf(UINT8 *List, UINT64 Length, CONST CHAR8 *CONST *Names, UINTN NameCount, BOOLEAN Nested) {
  UINTN Hidden = 0;
  for (UINTN First = 0; First < NameCount; First += AML_MAX_SOUGHT_NAMES) {
    SEGMENTS Sought;
    Sought.Count = 0;
    for (UINTN Index = First; Index < NameCount && Index < First + AML_MAX_SOUGHT_NAMES; Index++) {
      // A rejected name leaves Count alone, so the next one reuses its place.
      if (MakeNameSeg(Names[Index], Sought.Segment[Sought.Count])) {
        Sought.Count++;
      }
    }
    if (Sought.Count > 0) {
      WalkList(List, Length, &Sought, Nested, 0, HideDeclaration, &Hidden);
    }
  }
  return Hidden;
}

VOID FindAmlNamesData(UINT8 *List, UINT64 Length, CONST CHAR8 *CONST *Names, UINTN NameCount, UINT8 **Data,
                      UINT64 *DataSize) {
  for (UINTN First = 0; First < NameCount; First += AML_MAX_SOUGHT_NAMES) {
    SEGMENTS Sought;
    Sought.Count = 0;
    UINT8 *SoughtData[AML_MAX_SOUGHT_NAMES];
    UINT64 SoughtSize[AML_MAX_SOUGHT_NAMES];
    UINTN Slot[AML_MAX_SOUGHT_NAMES];
    for (UINTN Index = First; Index < NameCount && Index < First + AML_MAX_SOUGHT_NAMES; Index++) {
      Data[Index] = nullptr;
      DataSize[Index] = 0;
      if (MakeNameSeg(Names[Index], Sought.Segment[Sought.Count])) {
        SoughtData[Sought.Count] = nullptr;
        // Remembers the caller's index, since rejected names close up the list: if the second of
        // three is rejected, Slot holds 0 and 2.
        Slot[Sought.Count++] = Index;
      }
    }
    NAME_DATA Found = {&Sought, SoughtData, SoughtSize, Sought.Count};
    if (Sought.Count > 0) {
      WalkList(List, Length, &Sought, TRUE, 0, TakeNameData, &Found);
    }
    for (UINTN Index = 0; Index < Sought.Count; Index++) {
      Data[Slot[Index]] = SoughtData[Index];
      // SoughtSize is set only for names that were found, so it must not be read for the others.
      DataSize[Slot[Index]] = SoughtData[Index] == nullptr ? 0 : SoughtSize[Index];
    }
  }
}

UINT8 *FindAmlNameData(UINT8 *List, UINT64 Length, CONST CHAR8 *Name, UINT64 *DataSize) {
  UINT8 *Data;
  FindAmlNamesData(List, Length, &Name, 1, &Data, DataSize);
  return Data;
}
}
