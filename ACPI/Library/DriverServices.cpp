#include <Library/DriverServices.h>

extern "C" {

EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;

VOID RecordServiceTables(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (gST != nullptr) {
    return;
  }
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
}

EFI_STATUS AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  *Buffer = nullptr;
  EFI_STATUS Status = gBS->AllocatePool(Type, Size, Buffer);
  if (EFI_ERROR(Status)) {
    *Buffer = nullptr;
  }
  return Status;
}

EFI_STATUS AllocateZeroPool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  EFI_STATUS Status = AllocatePool(Type, Size, Buffer);
  if (!EFI_ERROR(Status)) {
    gBS->SetMem(*Buffer, Size, 0);
  }
  return Status;
}

VOID FreePool(VOID *Buffer) { gBS->FreePool(Buffer); }

VOID CopyMem(VOID *Destination, CONST VOID *Source, UINTN Length) {
  gBS->CopyMem(Destination, const_cast<VOID *>(Source), Length);
}

VOID SetMem(VOID *Buffer, UINTN Size, UINT8 Value) { gBS->SetMem(Buffer, Size, Value); }

VOID ZeroMem(VOID *Buffer, UINTN Size) { gBS->SetMem(Buffer, Size, 0); }

BOOLEAN MemEqual(CONST VOID *A, CONST VOID *B, UINTN Length) {
  CONST UINT8 *X = static_cast<CONST UINT8 *>(A);
  CONST UINT8 *Y = static_cast<CONST UINT8 *>(B);
  UINTN I = 0;
  for (; Length - I >= 4 * sizeof(UINT64); I += 4 * sizeof(UINT64)) {
    UINT64 Differ = (LoadWord(X + I) ^ LoadWord(Y + I)) | (LoadWord(X + I + 8) ^ LoadWord(Y + I + 8)) |
                    (LoadWord(X + I + 16) ^ LoadWord(Y + I + 16)) | (LoadWord(X + I + 24) ^ LoadWord(Y + I + 24));
    if (Differ != 0) {
      return FALSE;
    }
  }
  for (; I < Length; I++) {
    if (X[I] != Y[I]) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_STATUS RegisterProtocolCallback(EFI_GUID *ProtocolGuid, EFI_EVENT_NOTIFY NotifyFunction, VOID *Context,
                                    EFI_EVENT *Event, VOID **Registration) {
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NotifyFunction, Context, Event);
  if (EFI_ERROR(Status)) {
    *Event = nullptr;
    return Status;
  }
  // An event whose registration failed would never be signalled: it is closed at once.
  Status = gBS->RegisterProtocolNotify(ProtocolGuid, *Event, Registration);
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(*Event);
    *Event = nullptr;
  }
  return Status;
}

// The bytes of each word are added in four 16-bit lanes, two bytes to a lane per word; a lane
// gains at most 510 a word, so 128 words fit before the lanes are folded into the total.
#define SUM_LANE_MASK 0x00FF00FF00FF00FFull
#define SUM_WORDS_PER_FOLD 128

static UINT8 FoldLanes(UINT64 Lanes) {
  return static_cast<UINT8>(Lanes + (Lanes >> 16) + (Lanes >> 32) + (Lanes >> 48));
}

UINT8 CalculateSum8(CONST VOID *Buffer, UINTN Length) {
  CONST UINT8 *Bytes = static_cast<CONST UINT8 *>(Buffer);
  UINT8 Sum = 0;
  for (UINTN Words = Length / sizeof(UINT64); Words > 0;) {
    UINTN Fold = Words < SUM_WORDS_PER_FOLD ? Words : SUM_WORDS_PER_FOLD;
    Words -= Fold;
    UINT64 Lanes = 0;
    for (; Fold > 0; Fold--, Bytes += sizeof(UINT64)) {
      UINT64 Word = LoadWord(Bytes);
      Lanes += (Word & SUM_LANE_MASK) + ((Word >> 8) & SUM_LANE_MASK);
    }
    Sum = static_cast<UINT8>(Sum + FoldLanes(Lanes));
  }
  for (UINTN I = 0; I < Length % sizeof(UINT64); I++) {
    Sum = static_cast<UINT8>(Sum + Bytes[I]);
  }
  return Sum;
}

VOID RefreshTableChecksum(EFI_ACPI_DESCRIPTION_HEADER *Table) {
  Table->Checksum = 0;
  Table->Checksum = static_cast<UINT8>(0 - CalculateSum8(Table, Table->Length));
}
}
