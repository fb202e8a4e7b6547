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

// HideAmlDeclarations for each of several names (at most AML_MAX_HIDDEN_NAMES; names that are no
// segment are passed over), in one walk: the declarations of one name are never those of
// another, and hiding keeps every term's size, so one walk hides what a walk per name would.
#define AML_MAX_HIDDEN_NAMES 4
UINTN HideAmlDeclarationsOf(UINT8 *List, UINT64 Length, CONST CHAR8 *CONST *Names, UINTN NameCount, BOOLEAN Nested);

// The data object of the first Name term declaring Name in the term list or the blocks in it
// (never inside a method), with its size up to the end of that term; NULL when there is none.
UINT8 *FindAmlNameData(UINT8 *List, UINT64 Length, CONST CHAR8 *Name, UINT64 *DataSize);
}
