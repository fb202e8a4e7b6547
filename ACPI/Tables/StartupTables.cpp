/*
 * Builds the tables the driver starts with and gathers them in gTableStore, each in an item that
 * records its version. The FACS block comes first, then both FADTs and the DSDT, which are linked
 * before the MADT and the optional tables follow. A failure returns at once and leaves what was
 * already stored in place; ReleaseStartupTables is the matching teardown.
 */
#include <Core/AcpiSupportProtocol.h>
#include <Cpu/ProcessorDiscovery.h>
#include <Library/LowMemory.h>
#include <Core/TableStore.h>
#include <Tables/DsdtBuilder.h>
#include <Tables/FacsBuilder.h>
#include <Core/FadtPointers.h>
#include <Tables/FadtBuilder.h>
#include <Tables/FidtBuilder.h>
#include <Tables/FpdtBuilder.h>
#include <Tables/MadtBuilder.h>
#include <Tables/StartupTables.h>

extern "C" {

typedef EFI_STATUS (*STARTUP_TABLE_BUILDER)(UINTN SpecVersion, EFI_ACPI_DESCRIPTION_HEADER **Table);

// The table's Length must be final by now, since it is added to the store's total here. When no
// slot can be reserved, the store's count and total stay unchanged and the item remains the
// caller's.
static EFI_STATUS AppendToStore(ACPI_TABLE_ITEM *Item) {
  if (EFI_ERROR(PointerListReserve(&gTableStore.Tables))) {
    return EFI_OUT_OF_RESOURCES;
  }
  gTableStore.Tables.Items[gTableStore.Tables.Count++] = Item;
  gTableStore.TotalLength += Item->Table->Length;
  return EFI_SUCCESS;
}

static EFI_STATUS NewItem(ACPI_TABLE_ITEM **Item) {
  return AllocateZeroPool(EfiBootServicesData, sizeof(ACPI_TABLE_ITEM), reinterpret_cast<VOID **>(Item));
}

// Fits only tables that came from the pool. The DSDT may lie in whole pages, so StoreDsdt releases
// it with FreeBelow4GOrPool instead.
static VOID ReleaseItem(ACPI_TABLE_ITEM *Item) {
  if (Item->Table != nullptr) {
    FreePool(Item->Table);
  }
  FreePool(Item);
}

// Builds a table into a new item and stores it. Every failure reads EFI_OUT_OF_RESOURCES: the
// builders' own codes are not passed on. A table that is not stored is released, since start-up
// may go on without it.
static EFI_STATUS StoreBuiltTable(STARTUP_TABLE_BUILDER Build, UINTN SpecVersion, UINT32 Version) {
  ACPI_TABLE_ITEM *Item;
  if (EFI_ERROR(NewItem(&Item))) {
    return EFI_OUT_OF_RESOURCES;
  }
  Item->Version = Version;
  // A builder can fail before or after setting the table: BuildFpdt still returns an error when
  // its variable cannot be written. The item starts zeroed, so ReleaseItem can tell the two cases
  // apart by the pointer.
  if (EFI_ERROR(Build(SpecVersion, &Item->Table)) || EFI_ERROR(AppendToStore(Item))) {
    ReleaseItem(Item);
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS StoreDsdt(VOID) {
  EFI_ACPI_DESCRIPTION_HEADER *Dsdt;
  if (EFI_ERROR(LoadDsdt(&Dsdt)) || Dsdt == nullptr) {
    return EFI_ABORTED;
  }
  // LoadDsdt changes header fields of the copy and leaves the checksum to its caller.
  RefreshTableChecksum(Dsdt);
  ACPI_TABLE_ITEM *Item;
  if (EFI_ERROR(NewItem(&Item))) {
    FreeBelow4GOrPool(Dsdt);
    return EFI_OUT_OF_RESOURCES;
  }
  Item->Table = Dsdt;
  Item->Version = EFI_ACPI_TABLE_VERSION_2_0;
  if (EFI_ERROR(AppendToStore(Item))) {
    FreeBelow4GOrPool(Dsdt);
    FreePool(Item);
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS BuildFidtTable(UINTN SpecVersion, EFI_ACPI_DESCRIPTION_HEADER **Table) {
  (VOID) SpecVersion;
  return BuildFidt(Table);
}

VOID ReleaseStartupTables(VOID) {
  for (UINTN Index = 0; Index < gTableStore.Tables.Count; Index++) {
    auto *Item = static_cast<ACPI_TABLE_ITEM *>(gTableStore.Tables.Items[Index]);
    FreeBelow4GOrPool(Item->Table);
    FreePool(Item);
  }
  if (gTableStore.Tables.Items != nullptr) {
    FreePool(gTableStore.Tables.Items);
  }
  gTableStore.Tables.Items = nullptr;
  gTableStore.Tables.Count = 0;
  gTableStore.Tables.Capacity = 0;
  gTableStore.TotalLength = 0;
  ReleaseFacs();
  ReleasePerformanceBlock();
  ReleaseProcessorDiscovery();
}

EFI_STATUS BuildStartupTables(VOID) {
  if (EFI_ERROR(BuildFacs())) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = StoreBuiltTable(BuildFadt, 1, EFI_ACPI_TABLE_VERSION_1_0B);
  if (!EFI_ERROR(Status)) {
    Status = StoreBuiltTable(BuildFadt, 4, EFI_ACPI_TABLE_VERSION_4_0);
  }
  if (!EFI_ERROR(Status)) {
    Status = StoreDsdt();
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Linking needs both FADTs and the DSDT in the store, and the FACS images built.
  if (EFI_ERROR(LinkFadtPointers())) {
    return EFI_ABORTED;
  }
  if (EFI_ERROR(StoreBuiltTable(BuildMadt, 4, EFI_ACPI_TABLE_VERSION_4_0))) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The FPDT and the FIDT are optional: start-up goes on without either.
  if (EFI_ERROR(StoreBuiltTable(BuildFpdt, 4, EFI_ACPI_TABLE_VERSION_4_0))) {
    // StoreBuiltTable has released only the FPDT itself; the performance block, and variables
    // naming it, would otherwise outlive the table.
    ReleasePerformanceBlock();
  }
  StoreBuiltTable(BuildFidtTable, 4, EFI_ACPI_TABLE_VERSION_4_0);
  return EFI_SUCCESS;
}
}
