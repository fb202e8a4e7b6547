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
  SIGNATURE_SET Tables10;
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

static VOID CollectTables10(SIGNATURE_SET *Set) {
  for (UINTN I = 0; I < gTableStore.Tables.Count && !Set->Overflow; I++) {
    CONST ACPI_TABLE_ITEM *Item = StoreItem(I);
    if (Item->Version == EFI_ACPI_TABLE_VERSION_1_0B && !AddSignature(Set, Item->Table->Signature)) {
      Set->Overflow = TRUE;
    }
  }
}

static BOOLEAN HasTwin10(CONST PUBLICATION_PLAN *Plan, CONST ACPI_TABLE_ITEM *Item) {
  if (!Plan->Tables10.Overflow) {
    return HasSignature(&Plan->Tables10, Item->Table->Signature);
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
  *InRsdt = Plan->BuildRsdt && !HasTwin10(Plan, Item);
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
  CollectTables10(&Plan->Tables10);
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
static EFI_STATUS PlaceTableCopy(PUBLICATION_BLOCK *Block, CONST ACPI_TABLE_ITEM *Item, BOOLEAN InRsdt,
                                 BOOLEAN InXsdt, EFI_ACPI_DESCRIPTION_HEADER **Copy) {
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

static VOID FinishRootTable(ROOT_TABLE *Root, UINT32 Signature) {
  if (Signature == EFI_ACPI_RSDT_SIGNATURE) {
    FillTableHeaderV1(Signature, Root->Header);
  } else {
    FillTableHeader(Signature, Root->Header, XSDT_SPEC_VERSION);
  }
  Root->Header->Length = static_cast<UINT32>(sizeof(EFI_ACPI_DESCRIPTION_HEADER) + Root->Entries * Root->EntrySize);
  RefreshTableChecksum(Root->Header);
}

static VOID WriteRootTables(PUBLICATION_BLOCK *Block) {
  EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp =
      reinterpret_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(Block->Start);
  if (Block->Rsdt.Header != nullptr) {
    FinishRootTable(&Block->Rsdt, EFI_ACPI_RSDT_SIGNATURE);
  }
  if (Block->Xsdt.Header != nullptr) {
    FinishRootTable(&Block->Xsdt, EFI_ACPI_XSDT_SIGNATURE);
  }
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
static EFI_STATUS InstallRsdp(CONST PUBLICATION_PLAN *Plan, VOID *Rsdp) {
  VOID *Previous10 = ConfigurationEntry(&gEfiAcpiTableGuid);
  EFI_STATUS Status;
  if (Plan->BuildRsdt) {
    Status = gBS->InstallConfigurationTable(&gEfiAcpiTableGuid, Rsdp);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Plan->BuildXsdt) {
    Status = gBS->InstallConfigurationTable(&gEfiAcpi20TableGuid, Rsdp);
    if (EFI_ERROR(Status)) {
      if (Plan->BuildRsdt) {
        gBS->InstallConfigurationTable(&gEfiAcpiTableGuid, Previous10);
      }
      return Status;
    }
  }
  return EFI_SUCCESS;
}

static VOID ReplacePublishedBlock(CONST PUBLICATION_BLOCK *Block, UINTN Pages) {
  if (gPublishedBlock != 0) {
    gBS->FreePages(gPublishedBlock, gPublishedBlockPages);
  }
  gPublishedBlock = AddressOf(Block->Start);
  gPublishedBlockPages = Pages;
}

EFI_STATUS PublishAcpiTables(BOOLEAN BuildRsdt, BOOLEAN BuildXsdt) {
  if ((!BuildRsdt && !BuildXsdt) || BuildRsdt > 1) {
    return EFI_ABORTED;
  }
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
  Status = PlaceTables(&Plan, &Block);
  if (!EFI_ERROR(Status)) {
    WriteRootTables(&Block);
    Status = InstallRsdp(&Plan, Block.Start);
  }
  if (EFI_ERROR(Status)) {
    gBS->FreePages(AddressOf(Block.Start), Pages);
    return Status;
  }
  ReplacePublishedBlock(&Block, Pages);
  return EFI_SUCCESS;
}

EFI_STATUS PublishBothRootTables(VOID) {
  EFI_STATUS Status = PublishAcpiTables(TRUE, TRUE);
  if (!EFI_ERROR(Status) && gBootPublicationRequested) {
    gTablesPublished = TRUE;
  }
  return Status;
}
}
