// Declarations found by walking the term structure of AML with the parser: unlike the byte
// search, it never takes a reference, a string or a child object's declaration for one.
#pragma once

#include <Library/DriverServices.h>

extern "C" {

// Hides (first character to 'X') every Name or Method term of the term list whose NameString
// ends in the segment of Name (one to four characters, padded with '_'). With Nested it also
// walks the term lists of the blocks in the list (Scope, Device, If, ...), never a method's body,
// which holds references and code rather than the declarations of its scope. A term the parser
// cannot measure ends the walk of its list. Returns how many declarations it hid.
UINTN HideAmlDeclarations(UINT8 *List, UINT64 Length, CONST CHAR8 *Name, BOOLEAN Nested);

// Names one walk looks for at most; the functions taking several walk once per group of this many.
#define AML_MAX_SOUGHT_NAMES 8

// HideAmlDeclarations for each of several names (names that are no segment are passed over), in
// one walk: the declarations of one name are never those of another, and hiding keeps every
// term's size, so one walk hides what a walk per name would.
UINTN HideAmlDeclarationsOf(UINT8 *List, UINT64 Length, CONST CHAR8 *CONST *Names, UINTN NameCount, BOOLEAN Nested);

// The data object of the first Name term declaring Name in the term list or the blocks in it
// (never inside a method), with its size up to the end of that term; NULL when there is none.
UINT8 *FindAmlNameData(UINT8 *List, UINT64 Length, CONST CHAR8 *Name, UINT64 *DataSize);

// FindAmlNameData for each of several names in one walk, which ends once each has been found:
// Data[I] and DataSize[I] for Names[I], null and 0 when there is none or the name is no segment.
VOID FindAmlNamesData(UINT8 *List, UINT64 Length, CONST CHAR8 *CONST *Names, UINTN NameCount, UINT8 **Data,
                      UINT64 *DataSize);
}
