// The byte-pattern AML scanner of the ReadyToBoot patching: it finds a four-character name
// segment and checks the opcode bytes in front of it. It does not parse the term structure.
#pragma once

#include <Aml/AmlParse.h>
#include <Library/DriverServices.h>

extern "C" {

// A hidden name keeps its length: its first character becomes this one, which no name the
// patching looks for starts with.
#define AML_HIDDEN_NAME_LEAD 'X'

typedef enum {
  AML_KIND_SCOPE = 1,
  AML_KIND_NAME = 3,
  AML_KIND_PROCESSOR = 4,
  AML_KIND_THERMAL_ZONE = 5,
  AML_KIND_DEVICE = 6,
  AML_KIND_METHOD = 7,
  AML_KIND_POWER_RESOURCE = 8,
  AML_KIND_OPERATION_REGION = 9
} AML_OBJECT_KIND;

typedef struct {
  UINT8 *TermStart;  // the opcode, or the 0x5B prefix of an extended opcode
  UINT8 *NameStart;  // the name segment, or the root or parent prefix just before it
  UINT8 *DataStart;  // after the name segment and the kind's fixed bytes; never past the body
  UINT32 Kind;       // AML_OBJECT_KIND
  UINT64 PkgLength;  // 0 for the kinds without one
} AML_OBJECT_LOCATION;

// Name (one to four characters) padded with '_' to a segment; FALSE for any other name. At most
// five characters are read, so an unterminated long name is never overrun.
BOOLEAN MakeNameSeg(CONST CHAR8 *Name, UINT8 Segment[AML_NAME_SEG_SIZE]);

// Whether the four bytes at A and at B are the same segment.
inline BOOLEAN SameNameSeg(CONST UINT8 *A, CONST UINT8 *B) {
  return A[0] == B[0] && A[1] == B[1] && A[2] == B[2] && A[3] == B[3];
}

// First occurrence of Name, padded with '_' to a segment, among the four-byte windows of the
// buffer; null when there is none or Name is not one to four characters.
UINT8 *FindNameSeg(UINT8 *Buffer, CONST CHAR8 *Name, UINTN BufferLength);

// The first occurrence of Name inside the body that is preceded by the opcode bytes of Kind.
// EFI_INVALID_PARAMETER for a name that is not one to four characters; EFI_NOT_FOUND otherwise
// when nothing matches.
EFI_STATUS FindAmlObject(UINT8 *Body, UINTN BodyLength, CONST CHAR8 *Name, UINT32 Kind,
                         AML_OBJECT_LOCATION *Location);

// Writes Value into the integer constant of the Name object Name, inside its encoding. The Name
// is the first one declaring Name that a walk of the terms meets (FindAmlNameData).
EFI_STATUS SetAmlNameValue(UINT8 *Body, UINTN BodyLength, CONST CHAR8 *Name, UINT64 Value);

// SetAmlNameValue for Count names and values, in order: stops at the first that cannot be set,
// with its status; the names after it keep their values.
EFI_STATUS SetAmlNameValues(UINT8 *Body, UINTN BodyLength, CONST CHAR8 *CONST *Names, CONST UINT64 *Values,
                            UINTN Count);

// The AML after the table header; an empty body when Length does not reach past the header.
UINT8 *AmlBody(EFI_ACPI_DESCRIPTION_HEADER *Table, UINTN *BodyLength);
}
