// The Fixed ACPI Description Table. One layout serves both forms: the 1.0 form is the first
// EFI_ACPI_FADT_1_0_LENGTH bytes, the 2.0-and-later form the whole ACPI 5.0 table.
#pragma once

#include <Uefi/Acpi/AcpiHeader.h>

// Describes the fixed power-management hardware and points to the DSDT and FACS, in a packed
// layout that serves a short and a long form. The short form ends just before XFirmwareCtrl; the
// long form adds 64-bit pointers and register descriptions that parallel the older 32-bit fields.
// Code that fills in the long form has both sets to keep consistent, and Header.Length tells a
// reader how far the table goes. Note that the signature is "FACP", not "FADT"; stored low byte
// first, it is 0x50434146.
#define EFI_ACPI_FADT_SIGNATURE ACPI_SIGNATURE_32('F', 'A', 'C', 'P')
#define EFI_ACPI_DSDT_SIGNATURE ACPI_SIGNATURE_32('D', 'S', 'D', 'T')

// Value for AddressSpaceId: the address is an I/O port, not a memory address.
#define EFI_ACPI_ADDRESS_SPACE_SYSTEM_IO 1
#define EFI_ACPI_ACCESS_UNDEFINED 0
// Access sizes are codes, not byte counts: 3 stands for a four-byte access.
#define EFI_ACPI_ACCESS_BYTE 1
#define EFI_ACPI_ACCESS_WORD 2
#define EFI_ACPI_ACCESS_DWORD 3

// IAPC_BOOT_ARCH.
#define EFI_ACPI_LEGACY_DEVICES (1 << 0)
// Tells the operating system that a keyboard controller of the 8042 kind is present.
#define EFI_ACPI_8042 (1 << 1)

// Flags.
#define EFI_ACPI_WBINVD (1 << 0)
// The C1 processor power state is supported on all processors.
#define EFI_ACPI_PROC_C1 (1 << 2)
// When set, the sleep button is not a fixed hardware feature: it is a control method device or
// absent.
#define EFI_ACPI_SLP_BUTTON (1 << 5)
// The real-time clock alarm can wake the machine from S4.
#define EFI_ACPI_RTC_S4 (1 << 7)
// ResetReg and ResetValue count only when this bit is set.
#define EFI_ACPI_RESET_REG_SUP (1 << 10)
// Asks the operating system to prefer a platform timer to counters inside the processor.
#define EFI_ACPI_USE_PLATFORM_CLOCK (1 << 15)

#pragma pack(push, 1)
// Describes one register wherever it lives. Width and offset are in bits, while AccessSize takes
// one of the access codes above.
typedef struct {
  UINT8 AddressSpaceId;
  UINT8 RegisterBitWidth;
  UINT8 RegisterBitOffset;
  UINT8 AccessSize;
  UINT64 Address;
} EFI_ACPI_GENERIC_ADDRESS_STRUCTURE;

typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  // 32-bit address of the FACS; XFirmwareCtrl is its 64-bit counterpart in the long form.
  UINT32 FirmwareCtrl;
  UINT32 Dsdt;
  UINT8 IntModel;
  UINT8 PreferredPmProfile;
  UINT16 SciInt;
  // Port to which the operating system writes AcpiEnable or AcpiDisable to take over or give back
  // the ACPI hardware.
  UINT32 SmiCmd;
  UINT8 AcpiEnable;
  UINT8 AcpiDisable;
  UINT8 S4BiosReq;
  UINT8 PstateCnt;
  // From here to Gpe1Blk the fields are 32-bit port addresses, with zero for a block that does not
  // exist. The lengths follow separately, starting at Pm1EvtLen.
  UINT32 Pm1aEvtBlk;
  UINT32 Pm1bEvtBlk;
  UINT32 Pm1aCntBlk;
  UINT32 Pm1bCntBlk;
  UINT32 Pm2CntBlk;
  UINT32 PmTmrBlk;
  UINT32 Gpe0Blk;
  UINT32 Gpe1Blk;
  // Block lengths are in bytes, whereas RegisterBitWidth in the X_ fields is in bits: a length of
  // 4 corresponds to a width of 32.
  UINT8 Pm1EvtLen;
  UINT8 Pm1CntLen;
  UINT8 Pm2CntLen;
  UINT8 PmTmrLen;
  UINT8 Gpe0BlkLen;
  UINT8 Gpe1BlkLen;
  // Number of the first event in the GPE1 block, which must lie beyond those of GPE0.
  UINT8 Gpe1Base;
  UINT8 CstCnt;
  // Worst-case latencies in microseconds. A value above 100 here, or above 1000 in PLvl3Lat, means
  // that C2 or C3 is not supported.
  UINT16 PLvl2Lat;
  UINT16 PLvl3Lat;
  // Size and stride serve to flush caches by reading memory, and matter only when the WBINVD flag
  // is clear.
  UINT16 FlushSize;
  UINT16 FlushStride;
  UINT8 DutyOffset;
  UINT8 DutyWidth;
  // This and the next two fields are indexes into the CMOS clock's memory, not dates; zero means
  // the feature is absent.
  UINT8 DayAlrm;
  UINT8 MonAlrm;
  UINT8 Century;
  // Sits at the odd offset 109, so the layout depends on the packing; a compiler left to align it
  // would shift everything after it.
  UINT16 IaPcBootArch;
  UINT8 Reserved0;
  UINT32 Flags;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE ResetReg;
  // The value to write to ResetReg to reset the machine.
  UINT8 ResetValue;
  UINT8 Reserved1[3];
  // The 2.0-and-later form goes on from here.
  UINT64 XFirmwareCtrl;
  // 64-bit address of the DSDT. The table walker in acpisim takes it over Dsdt when it is present
  // and not zero.
  UINT64 XDsdt;
  // The X_ blocks repeat the 32-bit port fields above as full register descriptions, in the same
  // order.
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XPm1aEvtBlk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XPm1bEvtBlk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XPm1aCntBlk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XPm1bCntBlk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XPm2CntBlk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XPmTmrBlk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XGpe0Blk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XGpe1Blk;
  // This register and the next are for hardware-reduced ACPI, where the PM1 blocks are not used.
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE SleepControlReg;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE SleepStatusReg;
} EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE;
#pragma pack(pop)

// Equals the offset of XFirmwareCtrl, so the short form holds everything before that field and
// nothing after it.
#define EFI_ACPI_FADT_1_0_LENGTH 132
#define EFI_ACPI_FADT_1_0_REVISION 2
// The last register starts at 256 and takes 12 bytes, giving 268.
#define EFI_ACPI_FADT_5_0_LENGTH 268
#define EFI_ACPI_FADT_5_0_REVISION 5

// These assertions turn a changed field size, a reordering or lost packing into a build error.
// Their messages use the field names of the ACPI specification.
static_assert(sizeof(EFI_ACPI_GENERIC_ADDRESS_STRUCTURE) == 12, "GAS");
static_assert(offsetof(EFI_ACPI_GENERIC_ADDRESS_STRUCTURE, Address) == 4, "GAS Address");
static_assert(sizeof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE) == EFI_ACPI_FADT_5_0_LENGTH, "FADT 5.0");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, FirmwareCtrl) == 36, "FIRMWARE_CTRL");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Dsdt) == 40, "DSDT");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, IntModel) == 44, "INT_MODEL");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, PreferredPmProfile) == 45, "Preferred_PM_Profile");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, SciInt) == 46, "SCI_INT");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, SmiCmd) == 48, "SMI_CMD");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, AcpiEnable) == 52, "ACPI_ENABLE");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, AcpiDisable) == 53, "ACPI_DISABLE");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, S4BiosReq) == 54, "S4BIOS_REQ");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, PstateCnt) == 55, "PSTATE_CNT");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Pm1aEvtBlk) == 56, "PM1a_EVT_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Pm1bEvtBlk) == 60, "PM1b_EVT_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Pm1aCntBlk) == 64, "PM1a_CNT_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Pm1bCntBlk) == 68, "PM1b_CNT_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Pm2CntBlk) == 72, "PM2_CNT_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, PmTmrBlk) == 76, "PM_TMR_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Gpe0Blk) == 80, "GPE0_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Gpe1Blk) == 84, "GPE1_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Pm1EvtLen) == 88, "PM1_EVT_LEN");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Pm1CntLen) == 89, "PM1_CNT_LEN");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Pm2CntLen) == 90, "PM2_CNT_LEN");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, PmTmrLen) == 91, "PM_TMR_LEN");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Gpe0BlkLen) == 92, "GPE0_BLK_LEN");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Gpe1BlkLen) == 93, "GPE1_BLK_LEN");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Gpe1Base) == 94, "GPE1_BASE");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, CstCnt) == 95, "CST_CNT");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, PLvl2Lat) == 96, "P_LVL2_LAT");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, PLvl3Lat) == 98, "P_LVL3_LAT");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, FlushSize) == 100, "FLUSH_SIZE");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, FlushStride) == 102, "FLUSH_STRIDE");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, DutyOffset) == 104, "DUTY_OFFSET");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, DutyWidth) == 105, "DUTY_WIDTH");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, DayAlrm) == 106, "DAY_ALRM");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, MonAlrm) == 107, "MON_ALRM");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Century) == 108, "CENTURY");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, IaPcBootArch) == 109, "IAPC_BOOT_ARCH");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Flags) == 112, "Flags");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, ResetReg) == 116, "RESET_REG");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, ResetValue) == 128, "RESET_VALUE");
// Ties the short form's length to the layout: a field inserted earlier would break this line.
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XFirmwareCtrl) == EFI_ACPI_FADT_1_0_LENGTH, "X_FIRMWARE_CTRL");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XDsdt) == 140, "X_DSDT");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XPm1aEvtBlk) == 148, "X_PM1a_EVT_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XPm1bEvtBlk) == 160, "X_PM1b_EVT_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XPm1aCntBlk) == 172, "X_PM1a_CNT_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XPm1bCntBlk) == 184, "X_PM1b_CNT_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XPm2CntBlk) == 196, "X_PM2_CNT_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XPmTmrBlk) == 208, "X_PM_TMR_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XGpe0Blk) == 220, "X_GPE0_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XGpe1Blk) == 232, "X_GPE1_BLK");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, SleepControlReg) == 244, "SLEEP_CONTROL_REG");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, SleepStatusReg) == 256, "SLEEP_STATUS_REG");
