#include <Sdt/SdtHandles.h>

#include <Aml/AmlParse.h>

namespace {

BOOLEAN EFIAPI IsHandle(SDT_HANDLE *Handle, UINT32 Signature) { return Handle != nullptr && Handle->Signature == Signature; }

// Term handles come from a few static slots first: a walk opens and closes one per term, and
// only as many are open at once as the walk is deep, so a walk or search costs no pool at all
// until it nests deeper than the slots. A free slot has Signature 0, so a handle closed twice is
// refused as no handle. Pool beyond the slots comes from boot services directly, whose
// convention is this layer's.
constexpr UINTN SDT_HANDLE_SLOTS = 64;
SDT_HANDLE mHandleSlots[SDT_HANDLE_SLOTS];
UINT8 mFreeSlots[SDT_HANDLE_SLOTS];
UINTN mFreeSlotCount;
UINTN mSlotsEverUsed;

BOOLEAN EFIAPI IsSlot(CONST SDT_HANDLE *Handle) {
  return reinterpret_cast<UINTN>(Handle) >= reinterpret_cast<UINTN>(&mHandleSlots[0]) &&
         reinterpret_cast<UINTN>(Handle) <= reinterpret_cast<UINTN>(&mHandleSlots[SDT_HANDLE_SLOTS - 1]);
}

inline SDT_HANDLE *EFIAPI NewTermHandle(VOID) {
  if (mFreeSlotCount > 0) {
    return &mHandleSlots[mFreeSlots[--mFreeSlotCount]];
  }
  if (mSlotsEverUsed < SDT_HANDLE_SLOTS) {
    return &mHandleSlots[mSlotsEverUsed++];
  }
  VOID *Buffer = nullptr;
  return EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(SDT_HANDLE), &Buffer)) ? nullptr
                                                                                          : static_cast<SDT_HANDLE *>(Buffer);
}

// Kept out of line: a call into the library's convention inside SdtClose would make every Close
// save the registers that convention does not keep.
__attribute__((noinline)) VOID EFIAPI SettleChecksum(EFI_ACPI_DESCRIPTION_HEADER *Table) {
  RefreshTableChecksum(Table);
}

VOID EFIAPI ReleaseHandle(SDT_HANDLE *Handle) {
  if (!IsSlot(Handle)) {
    gBS->FreePool(Handle);
    return;
  }
  Handle->Signature = 0;
  mFreeSlots[mFreeSlotCount++] = static_cast<UINT8>(Handle - mHandleSlots);
}

// A term handle on a measured term below Parent, with the layout its measure found.
inline EFI_STATUS EFIAPI OpenMeasuredTerm(CONST AML_TERM *Measured, CONST AML_ITEM_LAYOUT *Layout, SDT_HANDLE *Parent,
                                   SDT_HANDLE **Handle) {
  SDT_HANDLE *Opened = NewTermHandle();
  if (Opened == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Opened->Signature = SDT_TERM_HANDLE_SIGNATURE;
  Opened->Buffer = Measured->Buffer;
  Opened->Size = Measured->Size;
  Opened->Record = Measured->Record;
  Opened->Table = Parent->Table;
  Opened->Modified = 0;
  Opened->LayoutKnown = 1;
  Opened->LayoutGeneration = gSdtAmlGeneration;
  Opened->Layout = *Layout;
  *Handle = Opened;
  return EFI_SUCCESS;
}

// After a child from the term list the items cannot hold the next one: the walk goes straight
// on in the list.
EFI_STATUS EFIAPI NextInTermList(SDT_HANDLE *Handle, SDT_HANDLE *Current, UINT8 **Object) {
  UINT8 *Position = Current->Buffer + Current->Size;
  if (Position >= Handle->Buffer + Handle->Size) {
    *Object = nullptr;
    return EFI_SUCCESS;
  }
  return SdtNextObjectInList(Handle, Position, Object);
}

// The next child as the term's items parse one by one: for a handle whose layout is not known
// or no longer trusted. Out of line, so that the common case keeps a small frame.
__attribute__((noinline)) EFI_STATUS EFIAPI NextChildByParsing(SDT_HANDLE *Handle, SDT_HANDLE *Current, UINT8 **Object) {
  const AML_OPCODE_RECORD *Record = Handle->Record;
  UINT64 Position = 0;
  UINT64 End = 0;
  if (Record->ItemCount > 0 && EFI_ERROR(AmlItemBounds(Record, Handle->Buffer, Handle->Size, &Position, &End))) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Item = 1; Item <= Record->ItemCount; Item++) {
    EFI_ACPI_DATA_TYPE DataType;
    CONST UINT8 *Data = nullptr;
    UINT64 DataSize = 0;
    if (Position >= End ||
        EFI_ERROR(AmlParseItem(Record, Handle->Buffer + Position, End - Position, Item, &DataType, &Data, &DataSize))) {
      return EFI_INVALID_PARAMETER;
    }
    if (DataType == EFI_ACPI_DATA_TYPE_CHILD && Data > Current->Buffer) {
      *Object = const_cast<UINT8 *>(Data);
      return EFI_SUCCESS;
    }
    Position += DataSize;
  }
  *Object = nullptr;
  if ((Record->Attributes & AML_ATTR_CHILDREN) == 0) {
    return EFI_SUCCESS;
  }
  CONST UINT8 *ListStart;
  if (EFI_ERROR(AmlTermListStart(Record, Handle->Buffer, Handle->Size, &ListStart))) {
    return EFI_INVALID_PARAMETER;
  }
  if (Current->Buffer < ListStart) {
    return SdtNextObjectInList(Handle, const_cast<UINT8 *>(ListStart), Object);
  }
  return NextInTermList(Handle, Current, Object);
}

// With the layout the items need no parsing: the items that the measure read parse, each where
// it found it; the first item beyond them lies outside the term, and the term list starts after
// the last item. This is what parsing the items one by one finds, without the parse.
inline EFI_STATUS EFIAPI NextChild(SDT_HANDLE *Handle, SDT_HANDLE *Previous, UINT8 **Object) {
  SDT_HANDLE *Current = Previous != nullptr ? Previous : Handle;
  if (Handle->LayoutKnown == 0 || Handle->LayoutGeneration != gSdtAmlGeneration) {
    return NextChildByParsing(Handle, Current, Object);
  }
  const AML_OPCODE_RECORD *Record = Handle->Record;
  CONST AML_ITEM_LAYOUT *Layout = &Handle->Layout;
  UINT32 ItemCount = Record->ItemCount;
  UINT8 *ItemsEnd = Handle->Buffer + Layout->Offset[Layout->ItemsRead];
  // A previous child at or after the end of all items came from the term list.
  if (Previous == nullptr || Layout->ItemsRead != ItemCount || Previous->Buffer < ItemsEnd) {
    for (UINT32 Item = 0; Item < ItemCount; Item++) {
      if (Item >= Layout->ItemsRead) {
        return EFI_INVALID_PARAMETER;
      }
      UINT8 *Data = Handle->Buffer + Layout->Offset[Item];
      if ((Layout->ChildItems & (1U << Item)) != 0 && Data > Current->Buffer) {
        *Object = Data;
        return EFI_SUCCESS;
      }
    }
  }
  *Object = nullptr;
  if ((Record->Attributes & AML_ATTR_CHILDREN) == 0) {
    return EFI_SUCCESS;
  }
  if (Current->Buffer < ItemsEnd) {
    return SdtNextObjectInList(Handle, ItemsEnd, Object);
  }
  return NextInTermList(Handle, Current, Object);
}

inline EFI_STATUS EFIAPI OpenTerm(UINT8 *Term, UINT64 BytesLeft, SDT_HANDLE *Parent, SDT_HANDLE **Handle) {
  // Measured before allocating: a term that cannot be measured needs no handle.
  AML_TERM Measured;
  AML_ITEM_LAYOUT Layout;
  if (EFI_ERROR(AmlMeasureTermLayout(Term, BytesLeft, &Measured, &Layout))) {
    return EFI_INVALID_PARAMETER;
  }
  return OpenMeasuredTerm(&Measured, &Layout, Parent, Handle);
}

}  // namespace

extern "C" {

UINT32 gSdtAmlGeneration;

EFI_STATUS EFIAPI SdtOpen(VOID *, EFI_ACPI_HANDLE *) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI SdtOpenRootHandle(EFI_ACPI_DESCRIPTION_HEADER *Table, EFI_ACPI_HANDLE *Handle) {
  // A Length inside the header would make a body of negative size.
  if (Table->Length < sizeof(EFI_ACPI_DESCRIPTION_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Buffer = nullptr;
  if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, sizeof(SDT_HANDLE), &Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  SDT_HANDLE *Root = static_cast<SDT_HANDLE *>(Buffer);
  Root->Signature = SDT_ROOT_HANDLE_SIGNATURE;
  Root->Buffer = reinterpret_cast<UINT8 *>(Table) + sizeof(EFI_ACPI_DESCRIPTION_HEADER);
  Root->Size = Table->Length - sizeof(EFI_ACPI_DESCRIPTION_HEADER);
  Root->Table = Table;
  *Handle = Root;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SdtClose(EFI_ACPI_HANDLE Handle) {
  SDT_HANDLE *Closing = static_cast<SDT_HANDLE *>(Handle);
  if (!IsHandle(Closing, SDT_ROOT_HANDLE_SIGNATURE) && !IsHandle(Closing, SDT_TERM_HANDLE_SIGNATURE)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Closing->Modified != 0) {
    SettleChecksum(Closing->Table);
  }
  ReleaseHandle(Closing);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SdtGetChild(EFI_ACPI_HANDLE ParentHandle, EFI_ACPI_HANDLE *Handle) {
  SDT_HANDLE *Parent = static_cast<SDT_HANDLE *>(ParentHandle);
  if (Parent == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SDT_HANDLE *Previous = static_cast<SDT_HANDLE *>(*Handle);
  if (Previous != nullptr && Previous->Signature != SDT_TERM_HANDLE_SIGNATURE) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status;
  UINT8 *Next = nullptr;
  if (Parent->Signature == SDT_ROOT_HANDLE_SIGNATURE) {
    UINT8 *Position = Previous != nullptr ? Previous->Buffer + Previous->Size : Parent->Buffer;
    Status = SdtNextObjectInList(Parent, Position, &Next);
  } else if (Parent->Signature == SDT_TERM_HANDLE_SIGNATURE) {
    Status = NextChild(Parent, Previous, &Next);
  } else {
    Status = EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(Status)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Next == nullptr) {
    *Handle = nullptr;
    return EFI_SUCCESS;
  }
  SDT_HANDLE *Child;
  Status = OpenTerm(Next, static_cast<UINT64>(Parent->Buffer + Parent->Size - Next), Parent, &Child);
  if (!EFI_ERROR(Status)) {
    *Handle = Child;
  }
  return Status;
}

EFI_STATUS EFIAPI SdtOpenTermHandle(UINT8 *Term, UINT64 BytesLeft, SDT_HANDLE *Parent, SDT_HANDLE **Handle) {
  return OpenTerm(Term, BytesLeft, Parent, Handle);
}

EFI_STATUS EFIAPI SdtNextObjectInList(SDT_HANDLE *Handle, UINT8 *Position, UINT8 **Object) {
  UINT8 *End = Handle->Buffer + Handle->Size;
  // A previous handle from elsewhere must not steer the walk outside this handle's bytes.
  if (reinterpret_cast<UINTN>(Position) < reinterpret_cast<UINTN>(Handle->Buffer)) {
    return EFI_INVALID_PARAMETER;
  }
  while (reinterpret_cast<UINTN>(Position) < reinterpret_cast<UINTN>(End)) {
    UINT64 BytesLeft = static_cast<UINT64>(End - Position);
    const AML_OPCODE_RECORD *Record = AmlLookupOpcodeRecord(Position, BytesLeft);
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if ((Record->Attributes & AML_ATTR_NAME_CHAR) == 0) {
      *Object = Position;
      return EFI_SUCCESS;
    }
    // A bare NameString (a method invocation or a reference): its arguments follow as objects.
    UINT64 Length = 0;
    if (EFI_ERROR(AmlNameStringLength(Position, BytesLeft, &Length)) || Length == 0) {
      return EFI_INVALID_PARAMETER;
    }
    Position += Length;
  }
  *Object = nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SdtNextChild(SDT_HANDLE *Handle, SDT_HANDLE *Previous, UINT8 **Object) {
  return NextChild(Handle, Previous, Object);
}
}
