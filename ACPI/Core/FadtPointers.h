// Tying a FADT to its FACS and DSDT, for the stored FADTs and for their published copies.
#pragma once

#include <Core/TableStore.h>
#include <Uefi/Acpi/Fadt.h>

extern "C" {

// Writes FIRMWARE_CTRL and DSDT (32 bits each) and, when XDsdt is given, X_DSDT, each only
// where the FADT's Length covers the field (a short FADT handed in by another driver must not
// be written past its end), then refreshes the checksum.
VOID WriteFadtPointers(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *Fadt, UINT64 FirmwareCtrl, UINT64 Dsdt,
                       CONST UINT64 *XDsdt);

// The DSDT each side uses: the 1.0 side takes the 1.0 DSDT when there is one, the 2.0-and-later
// side the 2.0-and-later DSDT when there is one, each the other one otherwise.
ACPI_TABLE_ITEM *DsdtFor10(CONST CORE_TABLES *Found);
ACPI_TABLE_ITEM *DsdtFor20(CONST CORE_TABLES *Found);

// Whether LinkFadtPointers would find both FADTs and a DSDT in the given tables.
BOOLEAN LinkTargetsPresent(CONST CORE_TABLES *Found);

// Points the stored FADTs at the FACS images and the stored DSDT: EFI_SUCCESS or EFI_ABORTED
// (a FADT or the DSDT is missing; nothing written).
EFI_STATUS LinkFadtPointers(VOID);
}
