/*
 * Presents one PCI function through a 256-byte array that holds its configuration space. Reset
 * builds the array from the board description, which is kept so that the power-on contents can be
 * restored at any time. Reads and writes both go through Span, which turns width and count into a
 * byte length and rejects what does not fit, before they touch the array. The memory, I/O, DMA and
 * attribute services are stubs that answer EFI_UNSUPPORTED.
 */
#include <Host/Devices/PciDevice.h>

#include <cstring>

namespace host {
namespace {

EFI_STATUS EFIAPI PollUnsupported(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT64, UINT64,
                                  UINT64, UINT64 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI AccessUnsupported(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINTN, VOID *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI CopyUnsupported(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT8, UINT64,
                                  UINTN) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI MapUnsupported(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_OPERATION, VOID *, UINTN *,
                                 EFI_PHYSICAL_ADDRESS *, VOID **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI UnmapUnsupported(EFI_PCI_IO_PROTOCOL *, VOID *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI AllocateUnsupported(EFI_PCI_IO_PROTOCOL *, EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN, VOID **,
                                      UINT64) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FreeUnsupported(EFI_PCI_IO_PROTOCOL *, UINTN, VOID *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FlushUnsupported(EFI_PCI_IO_PROTOCOL *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI AttributesUnsupported(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION, UINT64,
                                        UINT64 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetBarUnsupported(EFI_PCI_IO_PROTOCOL *, UINT8, UINT64 *, VOID **) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetBarUnsupported(EFI_PCI_IO_PROTOCOL *, UINT64, UINT8, UINT64 *, UINT64 *) {
  return EFI_UNSUPPORTED;
}

// Stores the low byte first, as configuration space is little-endian: 0x1234 at offset 0 gives
// 0x34, then 0x12.
void Put16(std::array<uint8_t, 256> &C, size_t Offset, uint16_t V) {
  C[Offset] = static_cast<uint8_t>(V);
  C[Offset + 1] = static_cast<uint8_t>(V >> 8);
}

}  // namespace

PciDevice::PciDevice(const PciDeviceDesc &Board) : Desc(Board) {
  EFI_PCI_IO_PROTOCOL &P = Instance.Interface;
  // Every service gets a function, so that a caller of one that is not modelled receives a status
  // instead of jumping through a null pointer.
  P.PollMem = P.PollIo = PollUnsupported;
  P.Mem = P.Io = {AccessUnsupported, AccessUnsupported};
  P.Pci = {ConfigRead, ConfigWrite};
  P.CopyMem = CopyUnsupported;
  P.Map = MapUnsupported;
  P.Unmap = UnmapUnsupported;
  P.AllocateBuffer = AllocateUnsupported;
  P.FreeBuffer = FreeUnsupported;
  P.Flush = FlushUnsupported;
  P.GetLocation = GetLocation;
  P.Attributes = AttributesUnsupported;
  P.GetBarAttributes = GetBarUnsupported;
  P.SetBarAttributes = SetBarUnsupported;
  Instance.Self = this;
  Reset();
}

void PciDevice::Reset() {
  // Clearing first drops whatever ConfigWrite stored, including changed bridge bus numbers, before
  // the described values go back in.
  Config.fill(0);
  Put16(Config, 0x00, Desc.VendorId);
  Put16(Config, 0x02, Desc.DeviceId);
  Config[0x08] = Desc.Revision;
  // The 24-bit class code is split from its low end: 0x060400 gives 0x00, 0x04 and 0x06 at offsets
  // 0x09 to 0x0B.
  Config[0x09] = static_cast<uint8_t>(Desc.ClassCode);        // programming interface
  Config[0x0A] = static_cast<uint8_t>(Desc.ClassCode >> 8);   // subclass
  Config[0x0B] = static_cast<uint8_t>(Desc.ClassCode >> 16);  // base class
  Config[0x0E] = Desc.HeaderType;
  if (Desc.Bridge) {
    Config[0x18] = Desc.Bridge->Primary;
    Config[0x19] = Desc.Bridge->Secondary;
    Config[0x1A] = Desc.Bridge->Subordinate;
  }
}

bool PciDevice::Span(EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count, size_t &Bytes) {
  // Only the plain 8, 16 and 32-bit widths pass, encoded 0 to 2, so the shift below gives units of
  // 1, 2 or 4 bytes.
  if (Width > EfiPciIoWidthUint32) return false;
  size_t Unit = size_t{1} << Width;
  // Bounding Count before the multiplication keeps a huge count from wrapping to a small length.
  if (Count > 256 / Unit) return false;
  Bytes = Unit * Count;
  // Offset is tested first because 256 - Offset would wrap for a larger one. Four bytes at 0xFC
  // just fit; at 0xFE only 2 remain and the access is refused.
  return Offset <= 256 && Bytes <= 256 - Offset;
}

EFI_STATUS EFIAPI PciDevice::ConfigRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                        UINTN Count, VOID *Buffer) {
  PciDevice &Self = OwnerOf<PciDevice>(This);
  // Values outside the enumeration are invalid, while the 64-bit, FIFO and fill widths get past
  // this test and are refused as unsupported by Span.
  if (Buffer == nullptr || Width >= EfiPciIoWidthMaximum) return EFI_INVALID_PARAMETER;
  size_t Bytes = 0;
  if (!Span(Width, Offset, Count, Bytes)) return EFI_UNSUPPORTED;
  // The configured failure comes after the argument checks, so a malformed request keeps its own
  // status; Buffer is left untouched.
  if (Self.Desc.FailConfigRead) return EFI_DEVICE_ERROR;
  std::memcpy(Buffer, Self.Config.data() + Offset, Bytes);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciDevice::ConfigWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                         UINTN Count, VOID *Buffer) {
  PciDevice &Self = OwnerOf<PciDevice>(This);
  if (Buffer == nullptr || Width >= EfiPciIoWidthMaximum) return EFI_INVALID_PARAMETER;
  size_t Bytes = 0;
  // A write that straddles 0x10 succeeds in part: four bytes at 0x0E change only 0x10 and 0x11.
  if (!Span(Width, Offset, Count, Bytes)) return EFI_UNSUPPORTED;
  // The identification registers (vendor to header type) are read-only.
  for (size_t I = 0; I < Bytes; I++)
    if (Offset + I >= 0x10) Self.Config[Offset + I] = static_cast<const uint8_t *>(Buffer)[I];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciDevice::GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                                         UINTN *Function) {
  PciDevice &Self = OwnerOf<PciDevice>(This);
  if (Segment == nullptr || Bus == nullptr || Device == nullptr || Function == nullptr) return EFI_INVALID_PARAMETER;
  *Segment = Self.Desc.Segment;
  *Bus = Self.Desc.Bus;
  *Device = Self.Desc.Device;
  *Function = Self.Desc.Function;
  return EFI_SUCCESS;
}

}  // namespace host
