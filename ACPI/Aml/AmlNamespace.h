// Path search in the namespace one term declares: the term's own object and, recursively, the
// objects in its body, each at the place its NameString gives it.
#pragma once

#include <Aml/AmlParse.h>
#include <Library/DriverServices.h>

extern "C" {

// The first byte of the term declaring the object that NameString names in the namespace of
// Term, or null. FromRoot: a relative name starts at the namespace's root, else at Term's own
// object. The first declaration of a name wins; a Scope declares nothing; the body of a second
// declaration has no scope of its own, so only its absolute names count; a namespace list ends
// at a term that cannot be measured or named; nesting beyond AML_MAX_NESTING fails the search
// when the search reaches it. EFI_INVALID_PARAMETER for a term whose namespace cannot be read,
// EFI_OUT_OF_RESOURCES when pool runs out.
EFI_STATUS EFIAPI AmlSearchPath(CONST AML_TERM *Term, CONST UINT8 *NameString, UINT8 **Object, BOOLEAN FromRoot);
}
