#include <Core/AcpiSupportProtocol.h>

#include <Core/FadtPointers.h>
#include <Library/LowMemory.h>
#include <Core/Publication.h>
#include <Core/SdtTables.h>
#include <Core/OemIdentity.h>
#include <Core/TableHeader.h>
#include <Uefi/Acpi/Facs.h>

extern "C" {

EFI_ACPI_SUPPORT_PROTOCOL gAcpiSupportInstance;

#define VERSION_2_0_AND_LATER (EFI_ACPI_TABLE_VERSION_2_0 | EFI_ACPI_TABLE_VERSION_3_0 | EFI_ACPI_TABLE_VERSION_4_0)

static BOOLEAN IsInstalledThroughTableProtocol(UINT32 Version) {
  return Version == EFI_ACPI_TABLE_VERSION_INSTALLED || Version == 0xFFFFFFFF;
}

EFI_STATUS EFIAPI GetAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *This, INTN Index, VOID **Table,
                               EFI_ACPI_TABLE_VERSION *Version, UINTN *Handle) {
  if (This != &gAcpiSupportInstance) {
    return EFI_INVALID_PARAMETER;
  }
  if (Index < 0) {
    return EFI_NOT_FOUND;
  }
  UINTN I = static_cast<UINTN>(Index);
  while (I < gTableStore.Tables.Count && IsInstalledThroughTableProtocol(StoreItem(I)->Version)) {
    I++;
  }
  if (I >= gTableStore.Tables.Count) {
    return EFI_NOT_FOUND;
  }
  ACPI_TABLE_ITEM *Item = StoreItem(I);
  VOID *Copy;
  if (EFI_ERROR(AllocatePool(EfiBootServicesData, Item->Table->Length, &Copy))) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Copy, Item->Table, Item->Table->Length);
  *Version = Item->Version;
  *Handle = TableKeyOf(Item);
  *Table = Copy;
  return EFI_SUCCESS;
}

// One change of the store, checked in full and holding every resource it needs before any of
// it is stored or announced, so that a refusal or a failed allocation changes nothing.
typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER *Table;  // the caller's new table, or null for a removal
  UINT32 Version;
  UINTN Key;                 // the table replaced or reduced, 0 for none
  UINTN OldIndex;
  ACPI_TABLE_ITEM *OldItem;  // the item Key names, or null
  UINT32 Remaining;          // the versions Old keeps; 0: Old leaves the store
  BOOLEAN Link;              // refresh the stored FADTs' pointers afterwards
  ACPI_TABLE_ITEM *NewItem;
  ACPI_TABLE_ITEM *KeptItem;  // Old's item for its remaining versions
  BOOLEAN RefreshChecksum;
} TABLE_CHANGE;

// A FADT without key replaces the 2.0-and-later FADT, and only by a larger version.
static EFI_STATUS ChooseFadtKey(TABLE_CHANGE *Change) {
  ACPI_TABLE_ITEM *Stored;
  if (EFI_ERROR(FindStoredTable(EFI_ACPI_FADT_SIGNATURE, VERSION_2_0_AND_LATER, &Stored))) {
    return EFI_ABORTED;
  }
  if (Stored->Version >= Change->Version) {
    return EFI_INVALID_PARAMETER;
  }
  Change->Key = TableKeyOf(Stored);
  Change->Link = TRUE;
  return EFI_SUCCESS;
}

// The 1.0 DSDT is the one stored with exactly 0x02: a bit-wise search would take an installed
// DSDT (0xFFFFFFFE) for it and refuse every further DSDT install.
static ACPI_TABLE_ITEM *FindDsdt10(VOID) {
  for (UINTN I = 0; I < gTableStore.Tables.Count; I++) {
    ACPI_TABLE_ITEM *Item = StoreItem(I);
    if (Item->Table->Signature == EFI_ACPI_DSDT_SIGNATURE && Item->Version == EFI_ACPI_TABLE_VERSION_1_0B) {
      return Item;
    }
  }
  return nullptr;
}

// A DSDT without key replaces the 2.0-and-later DSDT when there is one.
static EFI_STATUS ChooseDsdtKey(TABLE_CHANGE *Change) {
  ACPI_TABLE_ITEM *Dsdt20 = nullptr;
  FindStoredTable(EFI_ACPI_DSDT_SIGNATURE, VERSION_2_0_AND_LATER, &Dsdt20);
  ACPI_TABLE_ITEM *Dsdt10 = FindDsdt10();
  UINT32 V2 = Dsdt20 != nullptr ? Dsdt20->Version : 0;
  UINT32 V1 = Dsdt10 != nullptr ? Dsdt10->Version : 0;
  if (Change->Version == EFI_ACPI_TABLE_VERSION_1_0B && V1 != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Change->Version <= V1 || Change->Version < V2) {
    return EFI_INVALID_PARAMETER;
  }
  if (V2 != 0) {
    Change->Key = TableKeyOf(Dsdt20);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS CheckNewTable(TABLE_CHANGE *Change) {
  EFI_ACPI_DESCRIPTION_HEADER *Table = Change->Table;
  // Length sizes the copy: a table shorter than its own header is not a table.
  if (Table->Length < sizeof(EFI_ACPI_DESCRIPTION_HEADER) || Table->Signature == EFI_ACPI_FACS_SIGNATURE) {
    return EFI_INVALID_PARAMETER;
  }
  if (Table->Signature == EFI_ACPI_FADT_SIGNATURE && Change->Key == 0) {
    return ChooseFadtKey(Change);
  }
  if (Table->Signature == EFI_ACPI_DSDT_SIGNATURE) {
    Change->Link = TRUE;
    if (Change->Key == 0) {
      return ChooseDsdtKey(Change);
    }
  }
  return EFI_SUCCESS;
}

static BOOLEAN IsSingleVersion(UINT32 Version) {
  return Version == EFI_ACPI_TABLE_VERSION_1_0B || Version == EFI_ACPI_TABLE_VERSION_2_0 ||
         Version == EFI_ACPI_TABLE_VERSION_3_0 || Version == EFI_ACPI_TABLE_VERSION_4_0;
}

// The key is looked up before the table it names is read: a key that is not in the store is
// an arbitrary number, not a table.
static EFI_STATUS CheckOldTable(TABLE_CHANGE *Change) {
  if (EFI_ERROR(FindStoredTableByKey(Change->Key, &Change->OldIndex))) {
    return EFI_INVALID_PARAMETER;
  }
  Change->OldItem = StoreItem(Change->OldIndex);
  UINT32 Signature = Change->OldItem->Table->Signature;
  if (Signature == EFI_ACPI_FACS_SIGNATURE) {
    return EFI_INVALID_PARAMETER;
  }
  // The FADTs and the DSDT can be replaced but never removed.
  if (Change->Table == nullptr && (Signature == EFI_ACPI_FADT_SIGNATURE || Signature == EFI_ACPI_DSDT_SIGNATURE)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 OldVersion = Change->OldItem->Version;
  if (Change->Version != OldVersion && Change->Version != EFI_ACPI_TABLE_VERSION_INSTALLED) {
    if (IsSingleVersion(OldVersion)) {
      return EFI_INVALID_PARAMETER;
    }
    // Taking versions away never adds one: versions Old does not have stay as they are.
    Change->Remaining = OldVersion & ~Change->Version;
  }
  return EFI_SUCCESS;
}

// A removal of versions the table does not have leaves it where it is.
static BOOLEAN ChangesNothing(CONST TABLE_CHANGE *Change) {
  return Change->Table == nullptr && Change->OldItem != nullptr && Change->Remaining == Change->OldItem->Version;
}

static VOID NotePublishedCoreTable(ACPI_TABLE_ITEM *Item, CORE_TABLES *Found) {
  if (Item->Table != nullptr && Item->Version >= EFI_ACPI_TABLE_VERSION_1_0B) {
    NoteCoreTable(Item, Found);
  }
}

// The published FADTs and DSDTs as they will be once the change is made: the store without Old,
// then the new table, then Old with its remaining versions. Publication needs all of them, and
// the link needs no more than that.
static BOOLEAN PublishableAfter(CONST TABLE_CHANGE *Change) {
  CORE_TABLES Found = {};
  for (UINTN I = 0; I < gTableStore.Tables.Count; I++) {
    if (StoreItem(I) != Change->OldItem) {
      NotePublishedCoreTable(StoreItem(I), &Found);
    }
  }
  ACPI_TABLE_ITEM New = {Change->Table, Change->Version, nullptr, nullptr, 0};
  ACPI_TABLE_ITEM Kept = {Change->OldItem != nullptr ? Change->OldItem->Table : nullptr, Change->Remaining, nullptr,
                          nullptr, 0};
  NotePublishedCoreTable(&New, &Found);
  NotePublishedCoreTable(&Kept, &Found);
  return LinkTargetsPresent(&Found);
}

static EFI_STATUS CheckChange(TABLE_CHANGE *Change) {
  EFI_STATUS Status;
  if (Change->Table != nullptr) {
    Status = CheckNewTable(Change);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Change->Key != 0) {
    Status = CheckOldTable(Change);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // No accepted change may leave the operating system without tables, and the link runs after
  // the change and must not fail there, with the change already made.
  if (!PublishableAfter(Change)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

static VOID ReleaseChange(TABLE_CHANGE *Change) {
  if (Change->NewItem != nullptr) {
    if (Change->NewItem->Table != nullptr) {
      FreeBelow4GOrPool(Change->NewItem->Table);
    }
    FreePool(Change->NewItem);
  }
  if (Change->KeptItem != nullptr) {
    FreePool(Change->KeptItem);
  }
}

static EFI_STATUS CopyNewTable(TABLE_CHANGE *Change) {
  if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, sizeof(ACPI_TABLE_ITEM),
                                 reinterpret_cast<VOID **>(&Change->NewItem)))) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Unpublished tables never reach the publication block and live in ACPI NVS.
  EFI_MEMORY_TYPE Type = Change->Version == EFI_ACPI_TABLE_VERSION_NONE ? EfiACPIMemoryNVS : EfiBootServicesData;
  UINT32 Length = Change->Table->Length;
  VOID **Copy = reinterpret_cast<VOID **>(&Change->NewItem->Table);
  // Any DSDT may be the one the FADTs' 32-bit DSDT fields name, so none is kept above 4 GiB.
  EFI_STATUS Status = Change->Table->Signature == EFI_ACPI_DSDT_SIGNATURE ? AllocateBelow4G(Type, Length, Copy)
                                                                          : AllocatePool(Type, Length, Copy);
  if (EFI_ERROR(Status)) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Change->NewItem->Table, Change->Table, Length);
  Change->NewItem->Version = Change->Version;
  return EFI_SUCCESS;
}

static EFI_STATUS AcquireChange(TABLE_CHANGE *Change) {
  if (Change->Table != nullptr && EFI_ERROR(CopyNewTable(Change))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Change->Remaining != 0) {
    if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, sizeof(ACPI_TABLE_ITEM),
                                   reinterpret_cast<VOID **>(&Change->KeptItem)))) {
      return EFI_OUT_OF_RESOURCES;
    }
    Change->KeptItem->Table = Change->OldItem->Table;
    Change->KeptItem->Version = Change->Remaining;
    Change->KeptItem->KeyBlock = Change->OldItem->KeyBlock;
  }
  // Old leaves its slot before anything is appended, so one free slot is all the change needs.
  if ((Change->NewItem != nullptr || Change->KeptItem != nullptr) && EFI_ERROR(PointerListReserve(&gTableStore.Tables))) {
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// The OEM-ID hooks run over the copy and the notification functions see it before it is stored.
static VOID AnnounceNewTable(TABLE_CHANGE *Change, BOOLEAN Checksum) {
  EFI_ACPI_DESCRIPTION_HEADER *Copy = Change->NewItem->Table;
  BOOLEAN ArrivedValid = !Checksum && CalculateSum8(Copy, Copy->Length) == 0;
  BOOLEAN Rewritten = !EFI_ERROR(RunOemIdHooks(Copy));
  CallSdtNotifications(Change->NewItem);
  Change->RefreshChecksum = Checksum || (ArrivedValid && Rewritten);
}

// TotalLength counts exactly the tables whose version is not EFI_ACPI_TABLE_VERSION_NONE, each
// by the version its item has now: a split can move a table into or out of that class.
static BOOLEAN IsCounted(CONST ACPI_TABLE_ITEM *Item) { return Item->Version != EFI_ACPI_TABLE_VERSION_NONE; }

static VOID AppendItem(ACPI_TABLE_ITEM *Item) {
  PointerListAppend(&gTableStore.Tables, Item);
  if (IsCounted(Item)) {
    gTableStore.TotalLength += Item->Table->Length;
  }
}

static VOID TakeOutOldItem(TABLE_CHANGE *Change) {
  if (IsCounted(Change->OldItem)) {
    gTableStore.TotalLength -= Change->OldItem->Table->Length;
  }
  PointerListRemoveAt(&gTableStore.Tables, Change->OldIndex, TRUE);
}

// Makes the checked change; the result is that of the notification for a table that stays
// stored with its remaining versions.
static EFI_STATUS CommitChange(TABLE_CHANGE *Change) {
  EFI_ACPI_DESCRIPTION_HEADER *Old = Change->OldItem != nullptr ? Change->OldItem->Table : nullptr;
  VOID *OldKeyBlock = Change->OldItem != nullptr ? Change->OldItem->KeyBlock : nullptr;
  if (Change->OldItem != nullptr) {
    TakeOutOldItem(Change);
  }
  if (Change->NewItem != nullptr) {
    AppendItem(Change->NewItem);
    if (Change->RefreshChecksum) {
      RefreshTableChecksum(Change->NewItem->Table);
    }
  }
  if (Change->KeptItem == nullptr) {
    if (Old != nullptr) {
      FreeBelow4GOrPool(Old);
    }
    if (OldKeyBlock != nullptr) {
      FreePool(OldKeyBlock);
    }
    return EFI_SUCCESS;
  }
  RunOemIdHooks(Old);
  AppendItem(Change->KeptItem);
  EFI_STATUS Status = CallSdtNotifications(Change->KeptItem);
  return EFI_ERROR(Status) ? EFI_OUT_OF_RESOURCES : Status;
}

EFI_STATUS ChangeTableStore(VOID *Table, BOOLEAN Checksum, EFI_ACPI_TABLE_VERSION Version, UINTN *Handle,
                            BOOLEAN *Changed) {
  *Changed = FALSE;
  if (Handle == nullptr || (*Handle == 0 && Table == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  TABLE_CHANGE Change = {};
  Change.Table = static_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Table);
  Change.Version = Version;
  Change.Key = *Handle;
  EFI_STATUS Status = CheckChange(&Change);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (ChangesNothing(&Change)) {
    *Handle = 0;
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(AcquireChange(&Change))) {
    ReleaseChange(&Change);
    return EFI_OUT_OF_RESOURCES;
  }
  if (Change.NewItem != nullptr) {
    AnnounceNewTable(&Change, Checksum);
  }
  Status = CommitChange(&Change);
  *Changed = TRUE;
  *Handle = Change.NewItem != nullptr ? TableKeyOf(Change.NewItem) : 0;
  if (Change.Link && EFI_ERROR(LinkFadtPointers())) {
    return EFI_INVALID_PARAMETER;
  }
  return Status;
}

EFI_STATUS EFIAPI SetAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *This, VOID *Table, BOOLEAN Checksum,
                               EFI_ACPI_TABLE_VERSION Version, UINTN *Handle) {
  if (This != &gAcpiSupportInstance) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Changed;
  EFI_STATUS Status = ChangeTableStore(Table, Checksum, Version, Handle, &Changed);
  // A change the operating system is already reading about is published at once, even when a
  // notification function complained about it.
  if (!Changed || !gBootPublicationRequested) {
    return Status;
  }
  EFI_STATUS Published = PublishBothRootTables();
  return EFI_ERROR(Status) ? Status : Published;
}

EFI_STATUS EFIAPI PublishTables(EFI_ACPI_SUPPORT_PROTOCOL *This, EFI_ACPI_TABLE_VERSION Version) {
  if (Version < EFI_ACPI_TABLE_VERSION_1_0B || Version > SDT_ACPI_VERSION || This != &gAcpiSupportInstance) {
    return EFI_UNSUPPORTED;
  }
  CONST EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp =
      reinterpret_cast<CONST EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(gPublishedBlock);
  // A root table published once is always rebuilt; Version only adds one.
  BOOLEAN BuildRsdt = TRUE;
  BOOLEAN BuildXsdt = TRUE;
  if (Version == EFI_ACPI_TABLE_VERSION_1_0B) {
    BuildXsdt = Rsdp != nullptr && Rsdp->XsdtAddress != 0;
  } else {
    BuildRsdt = Rsdp != nullptr && Rsdp->RsdtAddress != 0;
  }
  return EFI_ERROR(PublishAcpiTables(BuildRsdt, BuildXsdt)) ? EFI_ABORTED : EFI_SUCCESS;
}
}
