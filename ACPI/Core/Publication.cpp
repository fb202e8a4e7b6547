#include <Core/Publication.h>

#include <Core/FadtPointers.h>
#include <Core/TableHeader.h>
#include <Library/LowMemory.h>
#include <Uefi/Guids.h>

extern "C" {

EFI_PHYSICAL_ADDRESS gPublishedBlock;
UINTN gPublishedBlockPages;
BOOLEAN gTablesPublished;
BOOLEAN gBootPublicationRequested;

// A publication that only adds tables leaves the copies of the earlier ones where they are: the
// last full block, which then holds only copies, and a chain of pool blocks in ACPI reclaim
// memory, one per such publication, each starting with the address of the one before.
static EFI_PHYSICAL_ADDRESS mCopiesBlock;
static UINTN mCopiesBlockPages;
static UINT64 *mAddedCopies;
// The store items the current publication accounts for (each item's Copy and PublishedAt), the
// first ones in store order; 0 when the last attempt left them unknown.
static UINTN mPublishedItems;

#define XSDT_SPEC_VERSION 3
#define RSDP_REVISION_1_0 0
#define RSDP_REVISION_2_0 2
#define RSDP_1_0_CHECKSUM_LENGTH 20

// The signatures of the tables stored with Version 0x02, hashed so that finding a 1.0 twin costs
// one probe instead of a scan of the store: one publication stays linear in the store. A store
// with more distinct such signatures than slots falls back to the scan.
#define TWIN_SLOTS 64
typedef struct {
  UINT32 Signatures[TWIN_SLOTS];
  BOOLEAN Used[TWIN_SLOTS];
  BOOLEAN Overflow;
} SIGNATURE_SET;

static UINTN TwinSlot(UINT32 Signature) { return (Signature * 0x9E3779B1u) >> 26; }

// TRUE when Signature is (now) in the set; FALSE when the set is full.
static BOOLEAN AddSignature(SIGNATURE_SET *Set, UINT32 Signature) {
  for (UINTN Probe = 0, Slot = TwinSlot(Signature); Probe < TWIN_SLOTS; Probe++, Slot = (Slot + 1) % TWIN_SLOTS) {
    if (!Set->Used[Slot]) {
      Set->Used[Slot] = TRUE;
      Set->Signatures[Slot] = Signature;
      return TRUE;
    }
    if (Set->Signatures[Slot] == Signature) {
      return TRUE;
    }
  }
  return FALSE;
}

static BOOLEAN HasSignature(CONST SIGNATURE_SET *Set, UINT32 Signature) {
  for (UINTN Probe = 0, Slot = TwinSlot(Signature); Probe < TWIN_SLOTS && Set->Used[Slot];
       Probe++, Slot = (Slot + 1) % TWIN_SLOTS) {
    if (Set->Signatures[Slot] == Signature) {
      return TRUE;
    }
  }
  return FALSE;
}

// What a publication will place, surveyed from the store before anything is allocated.
typedef struct {
  BOOLEAN BuildRsdt;
  BOOLEAN BuildXsdt;
  CORE_TABLES Core;  // of the items with Version 0x02 and above
  UINTN RsdtEntries;
  UINTN XsdtEntries;
  UINT64 RsdtArea;
  UINT64 XsdtArea;
  UINT64 Size;
} PUBLICATION_PLAN;

typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER *Header;  // null when this root table is not built
  UINTN EntrySize;                      // 4 in the RSDT, 8 in the XSDT
  UINTN Entries;
} ROOT_TABLE;

// The block being filled: copies go at Next, each starting at a multiple of 8, never past End.
typedef struct {
  UINT8 *Start;
  UINT8 *Next;
  UINT8 *End;
  ROOT_TABLE Rsdt;
  ROOT_TABLE Xsdt;
} PUBLICATION_BLOCK;

static BOOLEAN IsPublished(CONST ACPI_TABLE_ITEM *Item) { return Item->Version >= EFI_ACPI_TABLE_VERSION_1_0B; }

// The signatures of the 1.0 tables of the last plan; a publication that only adds 2.0-and-later
// tables leaves them as they were.
static SIGNATURE_SET mTables10;

static VOID CollectTables10(SIGNATURE_SET *Set) {
  for (UINTN I = 0; I < gTableStore.Tables.Count && !Set->Overflow; I++) {
    CONST ACPI_TABLE_ITEM *Item = StoreItem(I);
    if (Item->Version == EFI_ACPI_TABLE_VERSION_1_0B && !AddSignature(Set, Item->Table->Signature)) {
      Set->Overflow = TRUE;
    }
  }
}

static BOOLEAN HasTwin10(CONST ACPI_TABLE_ITEM *Item) {
  if (!mTables10.Overflow) {
    return HasSignature(&mTables10, Item->Table->Signature);
  }
  for (UINTN I = 0; I < gTableStore.Tables.Count; I++) {
    CONST ACPI_TABLE_ITEM *Other = StoreItem(I);
    if (Other != Item && Other->Version == EFI_ACPI_TABLE_VERSION_1_0B &&
        Other->Table->Signature == Item->Table->Signature) {
      return TRUE;
    }
  }
  return FALSE;
}

// The root tables that list a stored table other than the FADTs and DSDTs; also what sizes them.
static VOID RootTablesFor(CONST PUBLICATION_PLAN *Plan, CONST ACPI_TABLE_ITEM *Item, BOOLEAN *InRsdt,
                          BOOLEAN *InXsdt) {
  UINT32 Signature = Item->Table->Signature;
  *InRsdt = FALSE;
  *InXsdt = FALSE;
  if (!IsPublished(Item) || Signature == EFI_ACPI_FADT_SIGNATURE || Signature == EFI_ACPI_DSDT_SIGNATURE) {
    return;
  }
  if (Item->Version == EFI_ACPI_TABLE_VERSION_1_0B) {
    *InRsdt = Plan->BuildRsdt;
    return;
  }
  *InRsdt = Plan->BuildRsdt && !HasTwin10(Item);
  *InXsdt = Plan->BuildXsdt;
}

// Every structure of the block starts on an 8-byte boundary. Each root table's area has room for
// the table wherever the one before it ended, so the areas can be added up before anything is
// placed; every table copy likewise counts one boundary's worth of room.
#define PUBLICATION_ALIGNMENT 8

static constexpr UINT64 AlignUp(UINT64 Value) {
  return (Value + PUBLICATION_ALIGNMENT - 1) & ~static_cast<UINT64>(PUBLICATION_ALIGNMENT - 1);
}
static constexpr UINT64 RootTableArea(UINT64 Entries, UINT64 EntrySize) {
  return sizeof(EFI_ACPI_DESCRIPTION_HEADER) + Entries * EntrySize + PUBLICATION_ALIGNMENT - 1;
}
// Where the first root table and the structures after it start, counted from the block's start.
static constexpr UINT64 AfterRsdp(UINT64 Areas) {
  return AlignUp(sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) + Areas);
}
static constexpr UINT64 BlockSize(UINT64 Areas, UINT64 TableBytes, UINT64 TableCount) {
  return sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) + Areas + TableBytes +
         (TableCount + 1) * PUBLICATION_ALIGNMENT;
}
// The layout published so far: the RSDT at byte 40, an XSDT after an RSDT of n entries at
// byte 80 + 4n rounded up, and 44 bytes besides the areas, tables and their padding.
static_assert(AfterRsdp(0) == 40, "RSDT at byte 40");
static_assert(AfterRsdp(RootTableArea(2, sizeof(UINT32))) == 88, "XSDT after a two-entry RSDT");
static_assert(AfterRsdp(RootTableArea(3, sizeof(UINT32))) == 96, "XSDT after a three-entry RSDT");
static_assert(BlockSize(0, 0, 0) == 44, "block without root tables or copies");

// Counts the entries each root table will really hold, so that neither is sized short nor ends
// in empty entries, and sizes the block in 64 bits.
static EFI_STATUS PlanPublication(PUBLICATION_PLAN *Plan) {
  mTables10 = {};
  CollectTables10(&mTables10);
  for (UINTN I = 0; I < gTableStore.Tables.Count; I++) {
    ACPI_TABLE_ITEM *Item = StoreItem(I);
    if (IsPublished(Item)) {
      NoteCoreTable(Item, &Plan->Core);
    }
    BOOLEAN InRsdt, InXsdt;
    RootTablesFor(Plan, Item, &InRsdt, &InXsdt);
    Plan->RsdtEntries += InRsdt;
    Plan->XsdtEntries += InXsdt;
  }
  // An operating system needs the FADT first in each root table and a DSDT behind it.
  if ((Plan->BuildRsdt && Plan->Core.Fadt10 == nullptr) || (Plan->BuildXsdt && Plan->Core.Fadt20 == nullptr) ||
      DsdtFor10(&Plan->Core) == nullptr) {
    return EFI_ABORTED;
  }
  if (Plan->BuildRsdt) {
    Plan->RsdtEntries++;
    Plan->RsdtArea = RootTableArea(Plan->RsdtEntries, sizeof(UINT32));
  }
  if (Plan->BuildXsdt) {
    Plan->XsdtEntries++;
    Plan->XsdtArea = RootTableArea(Plan->XsdtEntries, sizeof(UINT64));
  }
  Plan->Size = BlockSize(Plan->RsdtArea + Plan->XsdtArea, gTableStore.TotalLength, gTableStore.Tables.Count);
  return EFI_SUCCESS;
}

static VOID AppendRootEntry(ROOT_TABLE *Root, UINT64 Address) {
  UINT8 *Slot = reinterpret_cast<UINT8 *>(Root->Header + 1) + Root->Entries * Root->EntrySize;
  CopyMem(Slot, &Address, Root->EntrySize);
  Root->Entries++;
}

// Copies a stored table to the next free position, lists it in the root tables asked for and
// moves the position on; a copy that would not fit is not made.
static EFI_STATUS PlaceTableCopy(PUBLICATION_BLOCK *Block, ACPI_TABLE_ITEM *Item, BOOLEAN InRsdt, BOOLEAN InXsdt,
                                 EFI_ACPI_DESCRIPTION_HEADER **Copy) {
  UINT32 Length = Item->Table->Length;
  if (Block->Next > Block->End || Length > static_cast<UINTN>(Block->End - Block->Next)) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Block->Next, Item->Table, Length);
  UINT64 Address = reinterpret_cast<UINTN>(Block->Next);
  if (InRsdt) {
    AppendRootEntry(&Block->Rsdt, Address);
  }
  if (InXsdt) {
    AppendRootEntry(&Block->Xsdt, Address);
  }
  *Copy = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Block->Next);
  Item->Copy = *Copy;
  Block->Next = reinterpret_cast<UINT8 *>(AlignUp(Address + Length));
  return EFI_SUCCESS;
}

static EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *AsFadt(EFI_ACPI_DESCRIPTION_HEADER *Table) {
  return reinterpret_cast<EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *>(Table);
}

static UINT64 AddressOf(CONST VOID *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

static EFI_STATUS AllocateBlock(CONST PUBLICATION_PLAN *Plan, PUBLICATION_BLOCK *Block, UINTN *Pages) {
  *Pages = EFI_SIZE_TO_PAGES(Plan->Size);
  EFI_PHYSICAL_ADDRESS Address = BELOW_4G_LIMIT;
  if (EFI_ERROR(gBS->AllocatePages(AllocateMaxAddress, EfiACPIReclaimMemory, *Pages, &Address))) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroMem(reinterpret_cast<VOID *>(Address), EFI_PAGES_TO_SIZE(*Pages));
  UINT64 B = Address;
  Block->Start = reinterpret_cast<UINT8 *>(Address);
  Block->End = Block->Start + Plan->Size;
  Block->Next = reinterpret_cast<UINT8 *>(B + AfterRsdp(Plan->RsdtArea + Plan->XsdtArea));
  if (Plan->BuildRsdt) {
    Block->Rsdt = {reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(B + AfterRsdp(0)), sizeof(UINT32), 0};
  }
  if (Plan->BuildXsdt) {
    Block->Xsdt = {reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(B + AfterRsdp(Plan->RsdtArea)), sizeof(UINT64), 0};
  }
  return EFI_SUCCESS;
}

// The 1.0 FADT first in the RSDT, then the DSDT it names; returns that DSDT copy.
static EFI_STATUS PlaceRsdtSide(CONST PUBLICATION_PLAN *Plan, PUBLICATION_BLOCK *Block,
                                EFI_ACPI_DESCRIPTION_HEADER **DsdtCopy) {
  EFI_ACPI_DESCRIPTION_HEADER *FadtCopy;
  if (EFI_ERROR(PlaceTableCopy(Block, Plan->Core.Fadt10, TRUE, FALSE, &FadtCopy)) ||
      EFI_ERROR(PlaceTableCopy(Block, DsdtFor10(&Plan->Core), FALSE, FALSE, DsdtCopy))) {
    return EFI_OUT_OF_RESOURCES;
  }
  WriteFadtPointers(AsFadt(FadtCopy), AddressOf(gFacs10), AddressOf(*DsdtCopy), nullptr);
  return EFI_SUCCESS;
}

// The 2.0-and-later FADT first in the XSDT; its DSDT is copied again only when a second DSDT is
// stored or the RSDT side made no copy.
static EFI_STATUS PlaceXsdtSide(CONST PUBLICATION_PLAN *Plan, PUBLICATION_BLOCK *Block,
                                EFI_ACPI_DESCRIPTION_HEADER *RsdtDsdtCopy) {
  EFI_ACPI_DESCRIPTION_HEADER *FadtCopy;
  if (EFI_ERROR(PlaceTableCopy(Block, Plan->Core.Fadt20, FALSE, TRUE, &FadtCopy))) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_ACPI_DESCRIPTION_HEADER *DsdtCopy = RsdtDsdtCopy;
  BOOLEAN TwoDsdts = Plan->Core.Dsdt10 != nullptr && Plan->Core.Dsdt20 != nullptr;
  if ((TwoDsdts || RsdtDsdtCopy == nullptr) &&
      EFI_ERROR(PlaceTableCopy(Block, DsdtFor20(&Plan->Core), FALSE, FALSE, &DsdtCopy))) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT64 XDsdt = AddressOf(DsdtCopy);
  UINT64 Dsdt = AddressOf(RsdtDsdtCopy != nullptr ? RsdtDsdtCopy : DsdtCopy);
  WriteFadtPointers(AsFadt(FadtCopy), AddressOf(gFacs20), Dsdt, &XDsdt);
  return EFI_SUCCESS;
}

static EFI_STATUS PlaceOtherTables(CONST PUBLICATION_PLAN *Plan, PUBLICATION_BLOCK *Block) {
  for (UINTN I = 0; I < gTableStore.Tables.Count; I++) {
    BOOLEAN InRsdt, InXsdt;
    RootTablesFor(Plan, StoreItem(I), &InRsdt, &InXsdt);
    EFI_ACPI_DESCRIPTION_HEADER *Copy;
    if ((InRsdt || InXsdt) && EFI_ERROR(PlaceTableCopy(Block, StoreItem(I), InRsdt, InXsdt, &Copy))) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

static EFI_STATUS PlaceTables(CONST PUBLICATION_PLAN *Plan, PUBLICATION_BLOCK *Block) {
  EFI_ACPI_DESCRIPTION_HEADER *RsdtDsdtCopy = nullptr;
  if (Plan->BuildRsdt && EFI_ERROR(PlaceRsdtSide(Plan, Block, &RsdtDsdtCopy))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Plan->BuildXsdt && EFI_ERROR(PlaceXsdtSide(Plan, Block, RsdtDsdtCopy))) {
    return EFI_OUT_OF_RESOURCES;
  }
  return PlaceOtherTables(Plan, Block);
}

static VOID SetRootLength(ROOT_TABLE *Root) {
  Root->Header->Length = static_cast<UINT32>(sizeof(EFI_ACPI_DESCRIPTION_HEADER) + Root->Entries * Root->EntrySize);
  RefreshTableChecksum(Root->Header);
}

static VOID FinishRootTable(ROOT_TABLE *Root, UINT32 Signature) {
  if (Signature == EFI_ACPI_RSDT_SIGNATURE) {
    FillTableHeaderV1(Signature, Root->Header);
  } else {
    FillTableHeader(Signature, Root->Header, XSDT_SPEC_VERSION);
  }
  SetRootLength(Root);
}

static VOID WriteRsdp(PUBLICATION_BLOCK *Block) {
  EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp =
      reinterpret_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(Block->Start);
  Rsdp->Signature = EFI_ACPI_RSDP_SIGNATURE;
  CopyMem(Rsdp->OemId, gDefaultOemId, ACPI_OEM_ID_SIZE);
  Rsdp->Revision = Block->Xsdt.Header != nullptr ? RSDP_REVISION_2_0 : RSDP_REVISION_1_0;
  Rsdp->RsdtAddress = static_cast<UINT32>(AddressOf(Block->Rsdt.Header));
  Rsdp->Length = sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER);
  Rsdp->XsdtAddress = AddressOf(Block->Xsdt.Header);
  Rsdp->Checksum = 0;
  Rsdp->Checksum = static_cast<UINT8>(0 - CalculateSum8(Rsdp, RSDP_1_0_CHECKSUM_LENGTH));
  Rsdp->ExtendedChecksum = 0;
  Rsdp->ExtendedChecksum = static_cast<UINT8>(0 - CalculateSum8(Rsdp, sizeof(*Rsdp)));
}

static VOID WriteRootTables(PUBLICATION_BLOCK *Block) {
  if (Block->Rsdt.Header != nullptr) {
    FinishRootTable(&Block->Rsdt, EFI_ACPI_RSDT_SIGNATURE);
  }
  if (Block->Xsdt.Header != nullptr) {
    FinishRootTable(&Block->Xsdt, EFI_ACPI_XSDT_SIGNATURE);
  }
  WriteRsdp(Block);
}

static VOID *ConfigurationEntry(CONST EFI_GUID *Guid) {
  for (UINTN I = 0; I < gST->NumberOfTableEntries; I++) {
    if (CompareGuid(&gST->ConfigurationTable[I].VendorGuid, Guid)) {
      return gST->ConfigurationTable[I].VendorTable;
    }
  }
  return nullptr;
}

static BOOLEAN NamesPublishedBlock(CONST EFI_GUID *Guid) {
  return gPublishedBlock != 0 && AddressOf(ConfigurationEntry(Guid)) == gPublishedBlock;
}

// Installs the new RSDP under the GUIDs of the root tables built; when the second install fails
// the first is undone, so both entries keep naming the last good block.
static EFI_STATUS InstallRsdp(BOOLEAN BuildRsdt, BOOLEAN BuildXsdt, VOID *Rsdp) {
  VOID *Previous10 = ConfigurationEntry(&gEfiAcpiTableGuid);
  EFI_STATUS Status;
  if (BuildRsdt) {
    Status = gBS->InstallConfigurationTable(&gEfiAcpiTableGuid, Rsdp);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (BuildXsdt) {
    Status = gBS->InstallConfigurationTable(&gEfiAcpi20TableGuid, Rsdp);
    if (EFI_ERROR(Status)) {
      if (BuildRsdt) {
        gBS->InstallConfigurationTable(&gEfiAcpiTableGuid, Previous10);
      }
      return Status;
    }
  }
  return EFI_SUCCESS;
}

static VOID ReleaseAddedCopies(VOID) {
  while (mAddedCopies != nullptr) {
    UINT64 *Earlier = reinterpret_cast<UINT64 *>(static_cast<UINTN>(*mAddedCopies));
    FreeBelow4GOrPool(mAddedCopies);
    mAddedCopies = Earlier;
  }
}

// A full block replaces everything published before it.
static VOID ReplacePublishedBlock(CONST PUBLICATION_BLOCK *Block, UINTN Pages) {
  if (gPublishedBlock != 0) {
    gBS->FreePages(gPublishedBlock, gPublishedBlockPages);
  }
  if (mCopiesBlock != 0) {
    gBS->FreePages(mCopiesBlock, mCopiesBlockPages);
    mCopiesBlock = 0;
  }
  ReleaseAddedCopies();
  gPublishedBlock = AddressOf(Block->Start);
  gPublishedBlockPages = Pages;
  mPublishedItems = gTableStore.Tables.Count;
}

// Every item starts without a copy, at its position in the store now.
static VOID ForgetCopies(VOID) {
  for (UINTN I = 0; I < gTableStore.Tables.Count; I++) {
    StoreItem(I)->Copy = nullptr;
    StoreItem(I)->PublishedAt = I + 1;
  }
}

EFI_STATUS PublishAcpiTables(BOOLEAN BuildRsdt, BOOLEAN BuildXsdt) {
  if ((!BuildRsdt && !BuildXsdt) || BuildRsdt > 1) {
    return EFI_ABORTED;
  }
  mPublishedItems = 0;
  PUBLICATION_PLAN Plan = {};
  Plan.BuildRsdt = BuildRsdt || NamesPublishedBlock(&gEfiAcpiTableGuid);
  Plan.BuildXsdt = BuildXsdt || NamesPublishedBlock(&gEfiAcpi20TableGuid);
  EFI_STATUS Status = PlanPublication(&Plan);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PUBLICATION_BLOCK Block = {};
  UINTN Pages;
  if (EFI_ERROR(AllocateBlock(&Plan, &Block, &Pages))) {
    return EFI_OUT_OF_RESOURCES;
  }
  ForgetCopies();
  Status = PlaceTables(&Plan, &Block);
  if (!EFI_ERROR(Status)) {
    WriteRootTables(&Block);
    Status = InstallRsdp(Plan.BuildRsdt, Plan.BuildXsdt, Block.Start);
  }
  if (EFI_ERROR(Status)) {
    gBS->FreePages(AddressOf(Block.Start), Pages);
    return Status;
  }
  ReplacePublishedBlock(&Block, Pages);
  return EFI_SUCCESS;
}

// Adding to a publication departs from rebuilding the whole block for speed: an install into a
// store of n tables would otherwise copy all n. The tables added get copies of their own in ACPI
// reclaim memory, the RSDP, RSDT and XSDT are written into a fresh block of their own, and the
// copies already published stay where they are, as valid as before; the root tables' entries
// and order, and every byte of every table, are those a full rebuild would give.

// The fields publication writes into a FADT copy: the checksum, and the pointers where the FADT
// covers them (X_DSDT on the 2.0-and-later side only).
static BOOLEAN SameFadtCopy(CONST ACPI_TABLE_ITEM *Item) {
  CONST UINTN Written[][2] = {
      {offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum), sizeof(UINT8)},
      {offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, FirmwareCtrl), sizeof(UINT32)},
      {offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Dsdt), sizeof(UINT32)},
      {offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XDsdt), sizeof(UINT64)},
  };
  CONST UINT8 *Stored = reinterpret_cast<CONST UINT8 *>(Item->Table);
  CONST UINT8 *Copy = reinterpret_cast<CONST UINT8 *>(Item->Copy);
  UINTN Length = Item->Table->Length;
  UINTN Compared = 0;
  for (UINTN I = 0; I < sizeof(Written) / sizeof(Written[0]); I++) {
    UINTN Start = Written[I][0];
    UINTN End = Start + Written[I][1];
    BOOLEAN Is10 = Item->Version == EFI_ACPI_TABLE_VERSION_1_0B;
    if (End > Length || (Is10 && Start == offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XDsdt))) {
      continue;
    }
    if (!MemEqual(Stored + Compared, Copy + Compared, Start - Compared)) {
      return FALSE;
    }
    Compared = End;
  }
  return MemEqual(Stored + Compared, Copy + Compared, Length - Compared);
}

// Whether the copy this item has in the current publication is what publishing it now would give.
static BOOLEAN CopyIsCurrent(CONST ACPI_TABLE_ITEM *Item) {
  if (Item->Copy == nullptr) {
    return TRUE;
  }
  if (Item->Copy->Length != Item->Table->Length) {
    return FALSE;
  }
  if (Item->Table->Signature == EFI_ACPI_FADT_SIGNATURE) {
    return SameFadtCopy(Item);
  }
  return MemEqual(Item->Table, Item->Copy, Item->Table->Length);
}

// The current publication takes the tables stored since when it built both root tables, every
// table it accounts for is still in its place and as it was copied (another driver may have
// patched one in place), and the new ones are ordinary tables of the 2.0-and-later class: a
// FADT, a DSDT or a 1.0 table changes what is already written. Counts the new copies' room.
static BOOLEAN CanAddTables(UINT64 *CopyBytes) {
  UINTN Count = gTableStore.Tables.Count;
  if (mPublishedItems == 0 || Count <= mPublishedItems || !NamesPublishedBlock(&gEfiAcpiTableGuid) ||
      !NamesPublishedBlock(&gEfiAcpi20TableGuid)) {
    return FALSE;
  }
  CONST EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp =
      reinterpret_cast<CONST EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(gPublishedBlock);
  if (Rsdp->RsdtAddress == 0 || Rsdp->XsdtAddress == 0) {
    return FALSE;
  }
  for (UINTN I = 0; I < mPublishedItems; I++) {
    if (StoreItem(I)->PublishedAt != I + 1 || !CopyIsCurrent(StoreItem(I))) {
      return FALSE;
    }
  }
  // The link to the earlier copies, then room to start the first copy on a boundary.
  *CopyBytes = sizeof(UINT64) + PUBLICATION_ALIGNMENT - 1;
  for (UINTN I = mPublishedItems; I < Count; I++) {
    CONST ACPI_TABLE_ITEM *Item = StoreItem(I);
    UINT32 Signature = Item->Table->Signature;
    if (Item->Version == EFI_ACPI_TABLE_VERSION_1_0B ||
        (IsPublished(Item) && (Signature == EFI_ACPI_FADT_SIGNATURE || Signature == EFI_ACPI_DSDT_SIGNATURE))) {
      return FALSE;
    }
    if (IsPublished(Item)) {
      *CopyBytes += AlignUp(Item->Table->Length);
    }
  }
  return TRUE;
}

// The root table of the current publication at Address; Entries counts those it has.
static ROOT_TABLE CurrentRootTable(UINT64 Address, UINTN EntrySize) {
  EFI_ACPI_DESCRIPTION_HEADER *Header = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(static_cast<UINTN>(Address));
  return {Header, EntrySize, (Header->Length - sizeof(EFI_ACPI_DESCRIPTION_HEADER)) / EntrySize};
}

// The root block: the RSDP, then the current root tables with room for Added more entries each,
// with the headers they have (their identity read from the firmware volume once, at the full
// publication). The copies of the added tables go into a zeroed pool block that is chained to
// the earlier ones.
static EFI_STATUS PrepareAddition(UINT64 CopyBytes, PUBLICATION_BLOCK *Block, UINTN *Pages, VOID **Copies) {
  CONST EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp =
      reinterpret_cast<CONST EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(gPublishedBlock);
  ROOT_TABLE Rsdt = CurrentRootTable(Rsdp->RsdtAddress, sizeof(UINT32));
  ROOT_TABLE Xsdt = CurrentRootTable(Rsdp->XsdtAddress, sizeof(UINT64));
  UINTN Added = gTableStore.Tables.Count - mPublishedItems;
  PUBLICATION_PLAN Plan = {};
  Plan.BuildRsdt = TRUE;
  Plan.BuildXsdt = TRUE;
  Plan.RsdtArea = RootTableArea(Rsdt.Entries + Added, sizeof(UINT32));
  Plan.XsdtArea = RootTableArea(Xsdt.Entries + Added, sizeof(UINT64));
  Plan.Size = AfterRsdp(Plan.RsdtArea + Plan.XsdtArea);
  if (EFI_ERROR(AllocateBelow4G(EfiACPIReclaimMemory, static_cast<UINTN>(CopyBytes), Copies))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(AllocateBlock(&Plan, Block, Pages))) {
    FreeBelow4GOrPool(*Copies);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Block->Rsdt.Header, Rsdt.Header, Rsdt.Header->Length);
  CopyMem(Block->Xsdt.Header, Xsdt.Header, Xsdt.Header->Length);
  Block->Rsdt.Entries = Rsdt.Entries;
  Block->Xsdt.Entries = Xsdt.Entries;
  ZeroMem(*Copies, static_cast<UINTN>(CopyBytes));
  *static_cast<UINT64 *>(*Copies) = AddressOf(mAddedCopies);
  Block->Next = reinterpret_cast<UINT8 *>(AlignUp(AddressOf(*Copies) + sizeof(UINT64)));
  Block->End = static_cast<UINT8 *>(*Copies) + CopyBytes;
  return EFI_SUCCESS;
}

// The root tables of the full block are no longer the ones named: they are cleared, so that no
// stale RSDP is left in ACPI memory, and the block is kept for the copies after them.
static VOID RetireRootBlock(VOID) {
  if (mCopiesBlock != 0) {
    gBS->FreePages(gPublishedBlock, gPublishedBlockPages);
    return;
  }
  CONST EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp =
      reinterpret_cast<CONST EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(gPublishedBlock);
  CONST EFI_ACPI_DESCRIPTION_HEADER *Xsdt =
      reinterpret_cast<CONST EFI_ACPI_DESCRIPTION_HEADER *>(static_cast<UINTN>(Rsdp->XsdtAddress));
  UINT64 RootBytes = AddressOf(Xsdt) + Xsdt->Length - gPublishedBlock;
  mCopiesBlock = gPublishedBlock;
  mCopiesBlockPages = gPublishedBlockPages;
  ZeroMem(reinterpret_cast<VOID *>(static_cast<UINTN>(gPublishedBlock)), static_cast<UINTN>(RootBytes));
}

static EFI_STATUS PublishAddedTables(VOID) {
  UINT64 CopyBytes;
  if (!CanAddTables(&CopyBytes)) {
    return EFI_UNSUPPORTED;
  }
  PUBLICATION_BLOCK Block = {};
  UINTN Pages;
  VOID *Copies;
  if (EFI_ERROR(PrepareAddition(CopyBytes, &Block, &Pages, &Copies))) {
    return EFI_OUT_OF_RESOURCES;
  }
  PUBLICATION_PLAN Plan = {};
  Plan.BuildRsdt = TRUE;
  Plan.BuildXsdt = TRUE;
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN I = mPublishedItems; I < gTableStore.Tables.Count && !EFI_ERROR(Status); I++) {
    BOOLEAN InRsdt, InXsdt;
    RootTablesFor(&Plan, StoreItem(I), &InRsdt, &InXsdt);
    EFI_ACPI_DESCRIPTION_HEADER *Copy;
    if (InXsdt) {
      Status = PlaceTableCopy(&Block, StoreItem(I), InRsdt, InXsdt, &Copy);
    }
  }
  if (!EFI_ERROR(Status)) {
    SetRootLength(&Block.Rsdt);
    SetRootLength(&Block.Xsdt);
    WriteRsdp(&Block);
    Status = InstallRsdp(TRUE, TRUE, Block.Start);
  }
  if (EFI_ERROR(Status)) {
    gBS->FreePages(AddressOf(Block.Start), Pages);
    FreeBelow4GOrPool(Copies);
    return Status;
  }
  RetireRootBlock();
  gPublishedBlock = AddressOf(Block.Start);
  gPublishedBlockPages = Pages;
  mAddedCopies = static_cast<UINT64 *>(Copies);
  for (UINTN I = mPublishedItems; I < gTableStore.Tables.Count; I++) {
    StoreItem(I)->PublishedAt = I + 1;
  }
  mPublishedItems = gTableStore.Tables.Count;
  return EFI_SUCCESS;
}

// Adds to the current publication when it can; a publication that cannot be added to, or whose
// addition fails, is rebuilt whole.
EFI_STATUS PublishBothRootTables(VOID) {
  EFI_STATUS Status = PublishAddedTables();
  if (EFI_ERROR(Status)) {
    Status = PublishAcpiTables(TRUE, TRUE);
  }
  if (!EFI_ERROR(Status) && gBootPublicationRequested) {
    gTablesPublished = TRUE;
  }
  return Status;
}
}
