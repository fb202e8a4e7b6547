// The FADT and the FACS it names.
#include "CheckSteps.h"
#include "Layouts.h"

namespace osview {
namespace {

constexpr const char *kFadt = "FACP";
constexpr uint32_t kResetRegSupported = 1u << 10;
constexpr uint32_t kHardwareReduced = 1u << 20;

// Revision 0 also lands in the default case and gets 276, but CheckLength reports it whatever its
// size.
size_t ExpectedLength(uint8_t Revision) {
  switch (Revision) {
    case 1: return kFadtLengthV1;
    case 2: return kFadtLengthV2;
    case 3:
    case 4: return kFadtLengthV3;
    case 5: return kFadtLengthV5;
    default: return kFadtLengthV6;
  }
}

// IAPC_BOOT_ARCH bits defined by each revision: LEGACY_DEVICES and 8042 from the start, VGA
// Not Present and MSI Not Supported, PCIe ASPM Controls, then CMOS RTC Not Present.
uint16_t DefinedBootArchBits(uint8_t Revision) { return Revision <= 2 ? 0x03 : Revision <= 4 ? 0x1F : 0x3F; }

// End is the offset just past a field. ReadPadded fills a missing tail with zeros, so only this
// test tells a field that is absent from one that was written as 0.
bool Has(const Table &Fadt, size_t End) { return Fadt.Bytes.size() >= End; }

// Up to Revision 6 the length must match exactly; a later revision may only be longer, since it
// can append fields. Revision 3 with 244 bytes passes and with 268 fails, while Revision 7 passes
// with 300. Revision 0 fits no length, so its message leaves out the expected size.
void CheckLength(const Table &Fadt, const RawFadt &F, Findings &Out) {
  uint8_t Revision = F.Header.Revision;
  size_t Expected = ExpectedLength(Revision);
  bool Good = Revision > 6 ? Fadt.Bytes.size() >= Expected : Fadt.Bytes.size() == Expected;
  if (Revision == 0 || !Good)
    AddError(Out, "FADTBadLength", kFadt,
             "Length " + std::to_string(Fadt.Bytes.size()) + " does not fit Revision " + std::to_string(Revision) +
                 (Revision == 0 ? "" : " (" + std::to_string(Expected) + " bytes)"));
}

void CheckPointers(const AcpiTables &View, const Table &Fadt, const RawFadt &F, Findings &Out) {
  // X_DSDT starts at 140, so the table needs 148 bytes to hold it, and X_FIRMWARE_CTRL needs 140.
  // A table ending inside such a field would give a half-read address, which is replaced by 0 here
  // and so counts as unset.
  bool Wide = Has(Fadt, offsetof(RawFadt, XDsdt) + 8);
  uint64_t XDsdt = Wide ? F.XDsdt : 0, XFacs = Has(Fadt, offsetof(RawFadt, XFirmwareCtrl) + 8) ? F.XFirmwareCtrl : 0;
  if (F.Dsdt != 0 && XDsdt != 0 && F.Dsdt != XDsdt)
    AddError(Out, "FADTDsdtMismatch", kFadt, "DSDT " + Hex(F.Dsdt) + " and X_DSDT " + Hex(XDsdt) + " name different tables");
  if (F.Dsdt == 0 && XDsdt == 0) AddError(Out, "FADTNoDsdt", kFadt, "neither DSDT nor X_DSDT is set");
  if (F.FirmwareCtrl != 0 && XFacs != 0 && F.FirmwareCtrl != XFacs)
    AddError(Out, "FADTFacsMismatch", kFadt,
             "FIRMWARE_CTRL " + Hex(F.FirmwareCtrl) + " and X_FIRMWARE_CTRL " + Hex(XFacs) + " name different FACS");
  // Hardware-reduced platforms may do without a FACS. The flag excuses only that; a missing DSDT
  // is still an error above.
  bool Reduced = Has(Fadt, offsetof(RawFadt, Flags) + 4) && (F.Flags & kHardwareReduced) != 0;
  uint64_t FacsAddress = FadtFacsAddress(Fadt);
  if (FacsAddress == 0 && !Reduced) AddError(Out, "FADTNoFacs", kFadt, "neither FIRMWARE_CTRL nor X_FIRMWARE_CTRL is set");
  // The checks below need the bytes of the FACS, so they are left out when the walk collected
  // nothing at that address or found another signature there.
  const Table *Facs = FacsAddress != 0 ? View.At(FacsAddress) : nullptr;
  if (Facs == nullptr || Facs->Signature != "FACS") return;
  RawFacs Raw = ReadPadded<RawFacs>(Facs->Bytes);
  // An address ending in 0x20, for example, leaves a remainder of 32 and is reported.
  if (FacsAddress % 64 != 0) AddError(Out, "FACSBadAlignment", "FACS", "the FACS at " + Hex(FacsAddress) + " is not 64-byte aligned");
  if (Raw.Length < sizeof(RawFacs))
    AddError(Out, "FACSBadLength", "FACS", "Length " + std::to_string(Raw.Length) + " is below 64");
  // Bits 0 and 1 are the defined ones; a Flags value of 4 leaves a reserved bit and gives the
  // warning.
  if ((Raw.Flags & ~3u) != 0) AddWarning(Out, "FACSReservedFlags", "FACS", "reserved Flags bits are set");
}

// One register block as the FADT describes it twice: a 32-bit address with a length in bytes, and
// an X_ structure with its width in bits. ExtendedOffset lets the loop test each X_ structure
// against the table's size, as a table may end between two of them.
struct PmBlock {
  const char *Name;
  uint32_t Address;
  uint8_t Length;
  RawGas Extended;
  size_t ExtendedOffset;
};

void CheckPmBlocks(const Table &Fadt, const RawFadt &F, Findings &Out) {
  // A hardware-reduced platform has no fixed PM registers, so nothing below applies to it.
  if (Has(Fadt, offsetof(RawFadt, Flags) + 4) && (F.Flags & kHardwareReduced) != 0) return;
  bool Wide = Has(Fadt, offsetof(RawFadt, XPm1aEvtBlk) + sizeof(RawGas));
  // A block counts as present when either form of its address is set, so a table that fills in
  // only the X_ field passes.
  if (F.Pm1aEvtBlk == 0 && !(Wide && F.XPm1aEvtBlk.Address != 0))
    AddError(Out, "FADTPm1aEventMissing", kFadt, "there is no PM1a event block");
  if (F.Pm1aCntBlk == 0 && !(Wide && F.XPm1aCntBlk.Address != 0))
    AddError(Out, "FADTPm1aControlMissing", kFadt, "there is no PM1a control block");
  if (F.Pm1EvtLen < 4) AddError(Out, "FADTPm1EventLength", kFadt, "PM1_EVT_LEN " + std::to_string(F.Pm1EvtLen) + " is below 4");
  if (F.Pm1CntLen < 2) AddError(Out, "FADTPm1ControlLength", kFadt, "PM1_CNT_LEN " + std::to_string(F.Pm1CntLen) + " is below 2");
  // The timer is optional, so its length matters only when one of its addresses is set.
  if ((F.PmTmrBlk != 0 || (Wide && F.XPmTmrBlk.Address != 0)) && F.PmTmrLen != 4)
    AddError(Out, "FADTPmTimerLength", kFadt, "PM_TMR_LEN " + std::to_string(F.PmTmrLen) + " is not 4");
  // A GPE block is split into equal status and enable halves, which an odd length cannot give. A
  // length of 0, for an absent block, passes.
  if (F.Gpe0BlkLen % 2 != 0 || F.Gpe1BlkLen % 2 != 0)
    AddError(Out, "FADTGpeBlockLength", kFadt, "a GPE block length is odd");
  const PmBlock Blocks[] = {
      {"PM1a_EVT_BLK", F.Pm1aEvtBlk, F.Pm1EvtLen, F.XPm1aEvtBlk, offsetof(RawFadt, XPm1aEvtBlk)},
      {"PM1b_EVT_BLK", F.Pm1bEvtBlk, F.Pm1EvtLen, F.XPm1bEvtBlk, offsetof(RawFadt, XPm1bEvtBlk)},
      {"PM1a_CNT_BLK", F.Pm1aCntBlk, F.Pm1CntLen, F.XPm1aCntBlk, offsetof(RawFadt, XPm1aCntBlk)},
      {"PM1b_CNT_BLK", F.Pm1bCntBlk, F.Pm1CntLen, F.XPm1bCntBlk, offsetof(RawFadt, XPm1bCntBlk)},
      {"PM2_CNT_BLK", F.Pm2CntBlk, F.Pm2CntLen, F.XPm2CntBlk, offsetof(RawFadt, XPm2CntBlk)},
      {"PM_TMR_BLK", F.PmTmrBlk, F.PmTmrLen, F.XPmTmrBlk, offsetof(RawFadt, XPmTmrBlk)},
      {"GPE0_BLK", F.Gpe0Blk, F.Gpe0BlkLen, F.XGpe0Blk, offsetof(RawFadt, XGpe0Blk)},
      {"GPE1_BLK", F.Gpe1Blk, F.Gpe1BlkLen, F.XGpe1Blk, offsetof(RawFadt, XGpe1Blk)},
  };
  for (const PmBlock &Block : Blocks) {
    if (!Has(Fadt, Block.ExtendedOffset + sizeof(RawGas))) continue;
    const RawGas &X = Block.Extended;
    if (X.Address == 0 && Block.Address == 0) continue;
    // An OS takes the X_ block when its address is set; the two must then say the same.
    bool AddressDiffers = X.Address != 0 && Block.Address != 0 && X.Address != Block.Address;
    // Length counts bytes and BitWidth bits: a 4-byte block needs a BitWidth of 32. The width is
    // compared even when the 32-bit address is 0, as the length field describes the X_ block too.
    bool WidthDiffers = X.Address != 0 && X.BitWidth != Block.Length * 8u;
    if (AddressDiffers || WidthDiffers)
      AddError(Out, "FADTPmBlockMismatch", kFadt,
               std::string(Block.Name) + " " + Hex(Block.Address) + " of " + std::to_string(Block.Length) +
                   " bytes and X_" + Block.Name + " " + Hex(X.Address) + " of " + std::to_string(X.BitWidth) +
                   " bits disagree");
  }
}

void CheckReset(const Table &Fadt, const RawFadt &F, Findings &Out) {
  // RESET_VALUE is the last field used here, at offset 128, so 129 bytes also cover Flags and
  // RESET_REG before it.
  if (!Has(Fadt, offsetof(RawFadt, ResetValue) + 1) || (F.Flags & kResetRegSupported) == 0) return;
  const RawGas &Reset = F.ResetReg;
  // Address spaces 0 to 2 are system memory, system I/O and PCI configuration space.
  if (Reset.BitWidth != 8 || Reset.BitOffset != 0 || Reset.Address == 0 || Reset.AddressSpaceId > 2)
    AddError(Out, "FADTResetRegister", kFadt,
             "RESET_REG_SUP is set but RESET_REG (space " + std::to_string(Reset.AddressSpaceId) + ", " +
                 std::to_string(Reset.BitWidth) + " bits at bit " + std::to_string(Reset.BitOffset) + ", address " +
                 Hex(Reset.Address) + ") is not an 8-bit register at bit 0");
  if (F.ResetValue == 0) AddWarning(Out, "FADTResetValue", kFadt, "RESET_REG_SUP is set but RESET_VALUE is 0");
}

void CheckBootArch(const Table &Fadt, const RawFadt &F, Findings &Out) {
  if (!Has(Fadt, offsetof(RawFadt, IaPcBootArch) + 2)) return;
  // The complement is computed as int, so the cast brings it back to 16 bits. With Revision 4 the
  // defined bits are 0x1F, and a value of 0x21 leaves 0x20 to report.
  uint16_t Reserved = F.IaPcBootArch & static_cast<uint16_t>(~DefinedBootArchBits(F.Header.Revision));
  if (Reserved != 0)
    AddWarning(Out, "FADTBootArchReserved", kFadt,
               "IAPC_BOOT_ARCH sets bits undefined for Revision " + std::to_string(F.Header.Revision));
}

}  // namespace

// Checks each FADT in the view, not just the first. The padded copy always has the full layout, so
// the steps need the table itself as well to know where its real bytes end.
void CheckFadts(const AcpiTables &View, Findings &Out) {
  for (const Table &Fadt : View.Tables) {
    if (Fadt.Signature != kFadt) continue;
    RawFadt F = ReadPadded<RawFadt>(Fadt.Bytes);
    CheckLength(Fadt, F, Out);
    CheckPointers(View, Fadt, F, Out);
    CheckPmBlocks(Fadt, F, Out);
    CheckReset(Fadt, F, Out);
    CheckBootArch(Fadt, F, Out);
  }
}

}  // namespace osview
