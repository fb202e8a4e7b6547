/*
 * Ties FADTs to their FACS and DSDT by address. LinkFadtPointers scans the store, stops if a FADT
 * or any DSDT is missing, and otherwise patches the stored FADTs in place; publication applies the
 * same writer and DSDT choice to its copies.
 */
#include <Core/FadtPointers.h>

#include <Core/AcpiSupportProtocol.h>

extern "C" {

static BOOLEAN Covers(CONST EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *Fadt, UINTN FieldEnd) {
  return Fadt->Header.Length >= FieldEnd;
}

VOID WriteFadtPointers(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *Fadt, UINT64 FirmwareCtrl, UINT64 Dsdt,
                       CONST UINT64 *XDsdt) {
  if (Covers(Fadt, offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, FirmwareCtrl) + sizeof(UINT32))) {
    // The cast keeps the low 32 bits, so the address must lie below 4 GB to survive.
    Fadt->FirmwareCtrl = static_cast<UINT32>(FirmwareCtrl);
  }
  if (Covers(Fadt, offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Dsdt) + sizeof(UINT32))) {
    Fadt->Dsdt = static_cast<UINT32>(Dsdt);
  }
  // X_DSDT occupies bytes 140 to 147, so a 116-byte FADT is left without it.
  if (XDsdt != nullptr && Covers(Fadt, offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XDsdt) + sizeof(UINT64))) {
    Fadt->XDsdt = *XDsdt;
  }
  RefreshTableChecksum(&Fadt->Header);
}

ACPI_TABLE_ITEM *DsdtFor10(CONST CORE_TABLES *Found) {
  return Found->Dsdt10 != nullptr ? Found->Dsdt10 : Found->Dsdt20;
}

ACPI_TABLE_ITEM *DsdtFor20(CONST CORE_TABLES *Found) {
  return Found->Dsdt20 != nullptr ? Found->Dsdt20 : Found->Dsdt10;
}

BOOLEAN LinkTargetsPresent(CONST CORE_TABLES *Found) {
  // DsdtFor10 falls back to the other DSDT, so null here means neither exists and DsdtFor20 needs
  // no check.
  return Found->Fadt10 != nullptr && Found->Fadt20 != nullptr && DsdtFor10(Found) != nullptr;
}

static EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *AsFadt(ACPI_TABLE_ITEM *Item) {
  return reinterpret_cast<EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *>(Item->Table);
}

EFI_STATUS LinkFadtPointers(VOID) {
  CORE_TABLES Found = {};
  for (UINTN I = 0; I < gTableStore.Tables.Count; I++) {
    NoteCoreTable(StoreItem(I), &Found);
  }
  if (!LinkTargetsPresent(&Found)) {
    return EFI_ABORTED;
  }
  UINT64 Dsdt10 = reinterpret_cast<UINTN>(DsdtFor10(&Found)->Table);
  UINT64 Dsdt20 = reinterpret_cast<UINTN>(DsdtFor20(&Found)->Table);
  WriteFadtPointers(AsFadt(Found.Fadt10), reinterpret_cast<UINTN>(gFacs10), Dsdt10, nullptr);
  // With two DSDTs, the 32-bit field names the 1.0 one and X_DSDT the other.
  WriteFadtPointers(AsFadt(Found.Fadt20), reinterpret_cast<UINTN>(gFacs20), Dsdt10, &Dsdt20);
  return EFI_SUCCESS;
}
}
