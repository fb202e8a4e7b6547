// The namespace view: a temporary tree of the objects that one term declares, built for a path
// search and freed before the search returns.
#pragma once

#include <Aml/AmlParse.h>
#include <Library/DriverServices.h>

extern "C" {

#define AML_NODE_SIGNATURE ACPI_SIGNATURE_32('E', 'A', 'M', 'L')

typedef struct AML_LIST_ENTRY {
  struct AML_LIST_ENTRY *ForwardLink;
  struct AML_LIST_ENTRY *BackLink;
} AML_LIST_ENTRY;

typedef struct AML_NODE {
  UINT32 Signature;
  UINT8 Name[4];   // the NameSeg; the root's is a backslash and NULs, never compared
  UINT8 *Buffer;   // the declaring term; null for a path segment or a Scope
  UINT64 Size;     // the declaring term's size, 0 without one
  AML_LIST_ENTRY Link;      // in Parent's Children
  AML_LIST_ENTRY Children;  // in creation order
  struct AML_NODE *Parent;  // null for the root
  const AML_OPCODE_RECORD *Record;  // the declaring term's; the root: the handle term's
  // A hash of Children by Name, so that a scope with thousands of objects (\_SB of a large
  // server) is not searched a child at a time for every name entered into it. Made once the
  // list is long; null while it is short or when pool for it ran out. Children stays the
  // authority: every child is in the index when there is one.
  struct AML_NODE **ChildBuckets;
  struct AML_NODE *NextInBucket;  // the next child of Parent in the same bucket
  UINT32 ChildCount;
  UINT32 BucketCount;  // a power of two; 0 without ChildBuckets
} AML_NODE;

// A node in no list yet, or null when pool runs out.
AML_NODE *AmlCreateNode(CONST UINT8 *Name, AML_NODE *Parent, const AML_OPCODE_RECORD *Record);

// The node NameString names relative to Scope; with Create the missing segments are made, so
// null then means pool ran out.
AML_NODE *AmlFindNode(CONST UINT8 *NameString, AML_NODE *Root, AML_NODE *Scope, BOOLEAN Create);

// Enters the object that Term declares and those in its body below Root.
// Scope null stands for a body without a scope (a repeated declaration): only its absolute names
// are placed. Depth counts the enclosing terms; beyond AML_MAX_NESTING the build is abandoned
// with EFI_ABORTED. EFI_OUT_OF_RESOURCES when pool runs out.
EFI_STATUS AmlBuildNamespace(CONST AML_TERM *Term, AML_NODE *Root, AML_NODE *Scope, UINT32 Depth);

// Enters each term of Term's term list. A term that cannot be opened or named ends the
// walk of the list without failing it.
EFI_STATUS AmlBuildChildren(CONST AML_TERM *Term, AML_NODE *Root, AML_NODE *Scope, UINT32 Depth);

// Frees Node and its subtree.
VOID AmlFreeNode(AML_NODE *Node);

// The first byte of the term declaring the object that NameString names in the view of Term, or
// null. FromRoot: a relative name starts at the view's root, else at Term's own object.
// EFI_INVALID_PARAMETER when the view cannot be built.
EFI_STATUS AmlSearchPath(CONST AML_TERM *Term, CONST UINT8 *NameString, UINT8 **Object, BOOLEAN FromRoot);
}
