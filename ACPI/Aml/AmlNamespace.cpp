#include <Aml/AmlNamespace.h>

#include <Aml/AmlParse.h>

namespace {

constexpr UINT8 ROOT_NAME[AML_NAME_SEG_SIZE] = {AML_ROOT_CHAR, 0, 0, 0};

VOID InitializeList(AML_LIST_ENTRY *Head) {
  Head->ForwardLink = Head;
  Head->BackLink = Head;
}

VOID InsertTail(AML_LIST_ENTRY *Head, AML_LIST_ENTRY *Entry) {
  Entry->ForwardLink = Head;
  Entry->BackLink = Head->BackLink;
  Head->BackLink->ForwardLink = Entry;
  Head->BackLink = Entry;
}

VOID RemoveEntry(AML_LIST_ENTRY *Entry) {
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
  Entry->ForwardLink->BackLink = Entry->BackLink;
  InitializeList(Entry);
}

AML_NODE *NodeFromLink(AML_LIST_ENTRY *Link) {
  return reinterpret_cast<AML_NODE *>(reinterpret_cast<UINT8 *>(Link) - offsetof(AML_NODE, Link));
}

// Below this many children a list walk is as quick as hashing, and most scopes stay below it.
constexpr UINT32 INDEX_MIN_CHILDREN = 16;
// Bucket arrays stop growing here (8 MiB of pointers); past it the chains grow longer instead.
constexpr UINT32 INDEX_MAX_BUCKETS = 0x100000;

UINT32 BucketOf(CONST UINT8 *Seg, UINT32 BucketCount) {
  UINT32 Key = Seg[0] | (Seg[1] << 8) | (Seg[2] << 16) | (static_cast<UINT32>(Seg[3]) << 24);
  Key *= 0x9E3779B1u;
  return (Key ^ (Key >> 15)) & (BucketCount - 1);
}

VOID IndexChild(AML_NODE *Parent, AML_NODE *Child) {
  AML_NODE **Bucket = &Parent->ChildBuckets[BucketOf(Child->Name, Parent->BucketCount)];
  Child->NextInBucket = *Bucket;
  *Bucket = Child;
}

// Indexes all of Parent's children in a bucket array with room for them. FALSE when pool for it
// runs out: the old index, if any, stays and answers the same, only with longer chains.
BOOLEAN Reindex(AML_NODE *Parent) {
  UINT32 Count = Parent->BucketCount == 0 ? INDEX_MIN_CHILDREN : Parent->BucketCount;
  while (Count < Parent->ChildCount && Count < INDEX_MAX_BUCKETS) {
    Count *= 2;
  }
  VOID *Buffer = nullptr;
  if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, Count * sizeof(AML_NODE *), &Buffer))) {
    return FALSE;
  }
  if (Parent->ChildBuckets != nullptr) {
    FreePool(Parent->ChildBuckets);
  }
  Parent->ChildBuckets = static_cast<AML_NODE **>(Buffer);
  Parent->BucketCount = Count;
  for (AML_LIST_ENTRY *Link = Parent->Children.ForwardLink; Link != &Parent->Children; Link = Link->ForwardLink) {
    IndexChild(Parent, NodeFromLink(Link));
  }
  return TRUE;
}

VOID AppendChild(AML_NODE *Parent, AML_NODE *Child) {
  InsertTail(&Parent->Children, &Child->Link);
  Parent->ChildCount += 1;
  BOOLEAN Crowded = Parent->BucketCount == 0
                        ? Parent->ChildCount >= INDEX_MIN_CHILDREN
                        : Parent->ChildCount > 2 * Parent->BucketCount && Parent->BucketCount < INDEX_MAX_BUCKETS;
  if (Crowded && Reindex(Parent)) {
    return;
  }
  if (Parent->ChildBuckets != nullptr) {
    IndexChild(Parent, Child);
  }
}

// Takes Node out of its parent's list and index; the parent stays.
VOID DetachFromParent(AML_NODE *Node) {
  RemoveEntry(&Node->Link);
  AML_NODE *Parent = Node->Parent;
  if (Parent == nullptr) {
    return;
  }
  Parent->ChildCount -= 1;
  if (Parent->ChildBuckets != nullptr) {
    AML_NODE **Slot = &Parent->ChildBuckets[BucketOf(Node->Name, Parent->BucketCount)];
    while (*Slot != nullptr && *Slot != Node) {
      Slot = &(*Slot)->NextInBucket;
    }
    if (*Slot != nullptr) {
      *Slot = Node->NextInBucket;
    }
  }
}

// Names are unique among a node's children (only AmlFindNode adds them, after a miss), so the
// index finds the same child as a walk of the list in order.
AML_NODE *FindChildNode(AML_NODE *Parent, CONST UINT8 *Seg) {
  if (Parent->ChildBuckets != nullptr) {
    for (AML_NODE *Child = Parent->ChildBuckets[BucketOf(Seg, Parent->BucketCount)]; Child != nullptr;
         Child = Child->NextInBucket) {
      if (MemEqual(Child->Name, Seg, AML_NAME_SEG_SIZE)) {
        return Child;
      }
    }
    return nullptr;
  }
  for (AML_LIST_ENTRY *Link = Parent->Children.ForwardLink; Link != &Parent->Children; Link = Link->ForwardLink) {
    AML_NODE *Child = NodeFromLink(Link);
    if (MemEqual(Child->Name, Seg, AML_NAME_SEG_SIZE)) {
      return Child;
    }
  }
  return nullptr;
}

// The node a NameString starts from, with *Cursor moved past its prefix.
AML_NODE *StartingNode(CONST UINT8 **Cursor, AML_NODE *Root, AML_NODE *Scope) {
  if (**Cursor == AML_ROOT_CHAR) {
    *Cursor += 1;
    return Root;
  }
  AML_NODE *Node = Scope;
  for (; **Cursor == AML_PARENT_PREFIX_CHAR; *Cursor += 1) {
    if (Node->Parent != nullptr) {
      Node = Node->Parent;
    }
  }
  return Node;
}

// Segments that follow, with *Cursor moved to the first; 0 for the NullName.
UINT32 SegmentCount(CONST UINT8 **Cursor) {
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

// Items are numbered from 1; 0 when the record has no NameString item.
UINT32 LastNameItem(const AML_OPCODE_RECORD *Record) {
  for (UINT32 Item = Record->ItemCount; Item >= 1; Item--) {
    if (Record->ItemFormat[Item - 1] == AML_ITEM_NAME) {
      return Item;
    }
  }
  return 0;
}

// The NameString with which Term declares its object.
EFI_STATUS LocateDeclaredName(CONST AML_TERM *Term, CONST UINT8 **Name) {
  UINT32 Item = LastNameItem(Term->Record);
  EFI_ACPI_DATA_TYPE DataType;
  UINT64 Size = 0;
  *Name = nullptr;
  if (Item == 0 || EFI_ERROR(AmlParseTerm(Term->Record, Term->Buffer, Term->Size, Item, &DataType, Name,
                                          &Size)) || *Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// Records Term as the node's declaration unless the node has one already (the first
// declaration wins) or the term is a Scope; returns the scope for the term's body. The view's
// root is never a declared object.
AML_NODE *DeclareNode(AML_NODE *Node, CONST AML_TERM *Term, AML_NODE *Root) {
  BOOLEAN IsScope = Term->Buffer[0] == AML_SCOPE_OP;
  if (Node->Buffer != nullptr) {
    return IsScope ? Node : nullptr;
  }
  if (!IsScope && Node != Root) {
    Node->Buffer = Term->Buffer;
    Node->Size = Term->Size;
    Node->Record = Term->Record;
  }
  return Node;
}

// The node of Term's own object in a view built from it, or null.
AML_NODE *OwnNode(CONST AML_TERM *Term, AML_NODE *Root) {
  CONST UINT8 *Name;
  if ((Term->Record->Attributes & AML_ATTR_NAMESPACE) == 0 || EFI_ERROR(LocateDeclaredName(Term, &Name))) {
    return nullptr;
  }
  return AmlFindNode(Name, Root, Root, FALSE);
}

}  // namespace

extern "C" {

AML_NODE *AmlCreateNode(CONST UINT8 *Name, AML_NODE *Parent, const AML_OPCODE_RECORD *Record) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, sizeof(AML_NODE), &Buffer))) {
    return nullptr;
  }
  AML_NODE *Node = static_cast<AML_NODE *>(Buffer);
  Node->Signature = AML_NODE_SIGNATURE;
  CopyMem(Node->Name, Name, sizeof(Node->Name));
  InitializeList(&Node->Link);
  InitializeList(&Node->Children);
  Node->Parent = Parent;
  Node->Record = Record;
  return Node;
}

AML_NODE *AmlFindNode(CONST UINT8 *NameString, AML_NODE *Root, AML_NODE *Scope, BOOLEAN Create) {
  CONST UINT8 *Cursor = NameString;
  AML_NODE *Node = StartingNode(&Cursor, Root, Scope);
  UINT32 Count = SegmentCount(&Cursor);
  for (UINT32 Seg = 0; Seg < Count; Seg++, Cursor += AML_NAME_SEG_SIZE) {
    AML_NODE *Child = FindChildNode(Node, Cursor);
    if (Child == nullptr) {
      if (!Create) {
        return nullptr;
      }
      Child = AmlCreateNode(Cursor, Node, nullptr);
      if (Child == nullptr) {
        return nullptr;
      }
      AppendChild(Node, Child);
    }
    Node = Child;
  }
  return Node;
}

EFI_STATUS AmlBuildNamespace(CONST AML_TERM *Term, AML_NODE *Root, AML_NODE *Scope, UINT32 Depth) {
  if ((Term->Record->Attributes & AML_ATTR_NAMESPACE) == 0) {
    return EFI_SUCCESS;
  }
  if (Depth > AML_MAX_NESTING) {
    return EFI_ABORTED;
  }
  CONST UINT8 *Name;
  if (EFI_ERROR(LocateDeclaredName(Term, &Name))) {
    return EFI_INVALID_PARAMETER;
  }
  if (Scope == nullptr && Name[0] != AML_ROOT_CHAR) {
    // Relative to a scope the view does not have: leave the object out, place what its body
    // declares from the root.
    return AmlBuildChildren(Term, Root, nullptr, Depth);
  }
  AML_NODE *Node = AmlFindNode(Name, Root, Scope, TRUE);
  if (Node == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  return AmlBuildChildren(Term, Root, DeclareNode(Node, Term, Root), Depth);
}

EFI_STATUS AmlBuildChildren(CONST AML_TERM *Term, AML_NODE *Root, AML_NODE *Scope, UINT32 Depth) {
  if ((Term->Record->Attributes & AML_ATTR_CHILDREN) == 0) {
    return EFI_SUCCESS;
  }
  CONST UINT8 *Start;
  if (EFI_ERROR(AmlTermListStart(Term->Record, Term->Buffer, Term->Size, &Start))) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Position = const_cast<UINT8 *>(Start);
  UINT8 *End = Term->Buffer + Term->Size;
  while (Position < End) {
    AML_TERM Child;
    if (EFI_ERROR(AmlMeasureTerm(Position, static_cast<UINT64>(End - Position), &Child))) {
      break;
    }
    EFI_STATUS Status = AmlBuildNamespace(&Child, Root, Scope, Depth + 1);
    Position += Child.Size;
    // Only a term that cannot be named ends the list quietly; running out of pool or nesting
    // too deep would leave a view that answers wrongly.
    if (Status == EFI_INVALID_PARAMETER) {
      break;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

VOID AmlFreeNode(AML_NODE *Node) {
  DetachFromParent(Node);
  // Without recursion: a view can be as deep as the segments of all its names together.
  AML_NODE *Current = Node;
  for (;;) {
    if (Current->Children.ForwardLink != &Current->Children) {
      Current = NodeFromLink(Current->Children.ForwardLink);
      continue;
    }
    AML_NODE *Parent = Current->Parent;
    BOOLEAN Last = Current == Node;
    RemoveEntry(&Current->Link);
    if (Current->ChildBuckets != nullptr) {
      FreePool(Current->ChildBuckets);
    }
    FreePool(Current);
    if (Last) {
      return;
    }
    Current = Parent;
  }
}

EFI_STATUS AmlSearchPath(CONST AML_TERM *Term, CONST UINT8 *NameString, UINT8 **Object, BOOLEAN FromRoot) {
  *Object = nullptr;
  AML_NODE *Root = AmlCreateNode(ROOT_NAME, nullptr, Term->Record);
  if (Root == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = AmlBuildNamespace(Term, Root, Root, 0);
  if (!EFI_ERROR(Status)) {
    AML_NODE *Start = FromRoot ? Root : OwnNode(Term, Root);
    AML_NODE *Node = Start == nullptr ? nullptr : AmlFindNode(NameString, Root, Start, FALSE);
    *Object = Node == nullptr ? nullptr : Node->Buffer;
  }
  AmlFreeNode(Root);
  if (Status == EFI_OUT_OF_RESOURCES) {
    return Status;
  }
  return EFI_ERROR(Status) ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}
}
