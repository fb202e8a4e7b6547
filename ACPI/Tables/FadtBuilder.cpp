/*
 * Builds the FADT in a zeroed pool block, in a short 1.0 layout or a longer 5.0 layout chosen by
 * SpecVersion. Both share the fixed hardware values; the long form adds generic address blocks for
 * the same ports. Revision and length are set after the common header, and the checksum comes
 * last. No FACS or DSDT address is written here, so the table has to be linked to them afterwards.
 */
#include <Core/TableHeader.h>
#include <Tables/FadtBuilder.h>
#include <Uefi/Acpi/Fadt.h>

extern "C" {

// Enterprise Server.
#define FADT_PM_PROFILE 4
#define FADT_FLAGS                                                                                       \
  (EFI_ACPI_WBINVD | EFI_ACPI_PROC_C1 | EFI_ACPI_SLP_BUTTON | EFI_ACPI_RTC_S4 | EFI_ACPI_RESET_REG_SUP | \
   EFI_ACPI_USE_PLATFORM_CLOCK)
#define FADT_RESET_PORT 0xCF9
#define FADT_RESET_VALUE 6
#define FADT_PM1_EVT_PORT 0x400
#define FADT_PM1_CNT_PORT 0x404
#define FADT_PM_TMR_PORT 0x408
#define FADT_GPE0_PORT 0x420
#define FADT_PM2_CNT_PORT 0x450

// Each field is assigned, so the returned copy carries no leftover stack contents into the table.
static EFI_ACPI_GENERIC_ADDRESS_STRUCTURE SystemIo(UINT8 BitWidth, UINT8 AccessSize, UINT64 Address) {
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE Gas;
  Gas.AddressSpaceId = EFI_ACPI_ADDRESS_SPACE_SYSTEM_IO;
  Gas.RegisterBitWidth = BitWidth;
  Gas.RegisterBitOffset = 0;
  Gas.AccessSize = AccessSize;
  Gas.Address = Address;
  return Gas;
}

static VOID FillFixedHardware(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *Fadt) {
  Fadt->IntModel = 1;
  Fadt->PreferredPmProfile = FADT_PM_PROFILE;
  Fadt->SciInt = 9;
  Fadt->SmiCmd = 0xB2;
  Fadt->AcpiEnable = 0xA0;
  Fadt->AcpiDisable = 0xA1;
  Fadt->Pm1aEvtBlk = FADT_PM1_EVT_PORT;
  Fadt->Pm1aCntBlk = FADT_PM1_CNT_PORT;
  Fadt->Pm2CntBlk = FADT_PM2_CNT_PORT;
  Fadt->PmTmrBlk = FADT_PM_TMR_PORT;
  Fadt->Gpe0Blk = FADT_GPE0_PORT;
  // These lengths are in bytes and have to agree with the bit widths in FillExtendedBlocks: the 16
  // bytes of GPE0 are 128 bits there, the 4 of the PM1 event block 32.
  Fadt->Pm1EvtLen = 4;
  Fadt->Pm1CntLen = 2;
  Fadt->Pm2CntLen = 1;
  Fadt->PmTmrLen = 4;
  Fadt->Gpe0BlkLen = 16;
  // ACPI takes a C2 latency above 100 or a C3 latency above 1000 to mean that the state is not
  // supported, so 101 and 1001 rule out both.
  Fadt->PLvl2Lat = 101;
  Fadt->PLvl3Lat = 1001;
  Fadt->FlushSize = 1024;
  Fadt->FlushStride = 16;
  Fadt->DutyOffset = 1;
  Fadt->DutyWidth = 3;
  Fadt->DayAlrm = 0x0D;
  Fadt->Century = 0x32;
  Fadt->IaPcBootArch = EFI_ACPI_LEGACY_DEVICES | EFI_ACPI_8042;
  Fadt->Flags = FADT_FLAGS;
  Fadt->ResetReg = SystemIo(8, EFI_ACPI_ACCESS_UNDEFINED, FADT_RESET_PORT);
  Fadt->ResetValue = FADT_RESET_VALUE;
}

// The extended blocks repeat the 32-bit ones; the empty ones keep an address space and access size.
static VOID FillExtendedBlocks(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *Fadt) {
  Fadt->XPm1aEvtBlk = SystemIo(32, EFI_ACPI_ACCESS_WORD, FADT_PM1_EVT_PORT);
  Fadt->XPm1bEvtBlk = SystemIo(0, EFI_ACPI_ACCESS_WORD, 0);
  Fadt->XPm1aCntBlk = SystemIo(16, EFI_ACPI_ACCESS_WORD, FADT_PM1_CNT_PORT);
  Fadt->XPm1bCntBlk = SystemIo(0, EFI_ACPI_ACCESS_WORD, 0);
  Fadt->XPm2CntBlk = SystemIo(8, EFI_ACPI_ACCESS_BYTE, FADT_PM2_CNT_PORT);
  Fadt->XPmTmrBlk = SystemIo(32, EFI_ACPI_ACCESS_DWORD, FADT_PM_TMR_PORT);
  Fadt->XGpe0Blk = SystemIo(128, EFI_ACPI_ACCESS_BYTE, FADT_GPE0_PORT);
  Fadt->XGpe1Blk = SystemIo(0, EFI_ACPI_ACCESS_BYTE, 0);
}

EFI_STATUS BuildFadt(UINTN SpecVersion, EFI_ACPI_DESCRIPTION_HEADER **Table) {
  if (SpecVersion > 4) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *Fadt;
  if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, sizeof(*Fadt), reinterpret_cast<VOID **>(&Fadt)))) {
    *Table = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  *Table = &Fadt->Header;
  // Only 1 selects the short form; 0 counts as a later version.
  BOOLEAN Form10 = SpecVersion == 1;
  FillTableHeader(EFI_ACPI_FADT_SIGNATURE, &Fadt->Header, Form10 ? 2 : SpecVersion);
  FillFixedHardware(Fadt);
  // The block has the full structure's size in both forms, so fields beyond the 1.0 length can be
  // written without leaving it; Length alone cuts them off.
  if (Form10) {
    Fadt->Header.Revision = EFI_ACPI_FADT_1_0_REVISION;
    Fadt->Header.Length = EFI_ACPI_FADT_1_0_LENGTH;
  } else {
    FillExtendedBlocks(Fadt);
    Fadt->Header.Revision = EFI_ACPI_FADT_5_0_REVISION;
    Fadt->Header.Length = EFI_ACPI_FADT_5_0_LENGTH;
  }
  RefreshTableChecksum(&Fadt->Header);
  return EFI_SUCCESS;
}
}
