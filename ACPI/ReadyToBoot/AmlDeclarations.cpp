#include <ReadyToBoot/AmlDeclarations.h>

#include <Aml/AmlParse.h>
#include <ReadyToBoot/AmlScanner.h>

namespace {

BOOLEAN IsOpcode(const AML_OPCODE_RECORD *Record, UINT8 Opcode) {
  return Record->Opcode == Opcode && Record->SubOpcode == 0;
}

// The last segment of the NameString a Name or Method term declares, or null for other terms.
UINT8 *DeclaredSegment(CONST AML_TERM *Term) {
  if (!IsOpcode(Term->Record, AML_NAME_OP) && !IsOpcode(Term->Record, AML_METHOD_OP)) {
    return nullptr;
  }
  EFI_ACPI_DATA_TYPE DataType;
  CONST UINT8 *Name = nullptr;
  UINT64 NameSize = 0;
  if (EFI_ERROR(AmlParseTerm(Term->Record, Term->Buffer, Term->Size, 1, &DataType, &Name, &NameSize)) ||
      NameSize < AML_NAME_SEG_SIZE) {
    return nullptr;
  }
  return const_cast<UINT8 *>(Name) + NameSize - AML_NAME_SEG_SIZE;
}

BOOLEAN SameSegment(CONST UINT8 *A, CONST UINT8 *B) {
  return A[0] == B[0] && A[1] == B[1] && A[2] == B[2] && A[3] == B[3];
}

UINTN HideInList(UINT8 *List, UINT64 Length, CONST UINT8 *Segment, BOOLEAN Nested, UINT32 Depth) {
  UINTN Hidden = 0;
  for (UINT64 Offset = 0; Offset < Length;) {
    AML_TERM Term;
    if (EFI_ERROR(AmlMeasureTerm(List + Offset, Length - Offset, &Term))) {
      break;
    }
    Offset += Term.Size;
    UINT8 *Declared = DeclaredSegment(&Term);
    if (Declared != nullptr && SameSegment(Declared, Segment)) {
      Declared[0] = AML_HIDDEN_NAME_LEAD;
      Hidden++;
      continue;
    }
    CONST UINT8 *Start;
    if (!Nested || Depth >= AML_MAX_NESTING || (Term.Record->Attributes & AML_ATTR_CHILDREN) == 0 ||
        IsOpcode(Term.Record, AML_METHOD_OP) || EFI_ERROR(AmlTermListStart(Term.Record, Term.Buffer, Term.Size, &Start))) {
      continue;
    }
    UINT8 *Body = const_cast<UINT8 *>(Start);
    Hidden += HideInList(Body, static_cast<UINT64>(Term.Buffer + Term.Size - Body), Segment, Nested, Depth + 1);
  }
  return Hidden;
}

}  // namespace

extern "C" UINTN HideAmlDeclarations(UINT8 *List, UINT64 Length, CONST CHAR8 *Name, BOOLEAN Nested) {
  UINT8 Segment[AML_NAME_SEG_SIZE];
  if (!MakeNameSeg(Name, Segment)) {
    return 0;
  }
  return HideInList(List, Length, Segment, Nested, 0);
}
