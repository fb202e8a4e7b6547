/*
 * Describes one root bridge to its callers as a packed byte list of ACPI resource descriptors,
 * plus two attribute masks. Reset builds the list from the board description through Descriptor
 * and Append, and the constructor calls it, so the list is ready before the protocol can be
 * installed. Configuration hands out a pointer to that list instead of a copy. The services for
 * access, DMA and setting attributes answer EFI_UNSUPPORTED.
 */
#include <Host/Devices/PciRootBridge.h>


namespace host {
namespace {

// Type-specific memory flags: bits 1-2 say cacheable and prefetchable.
constexpr uint8_t MemoryCacheablePrefetchable = 0x06;

EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Descriptor(uint8_t Type, uint64_t Min, uint64_t Length) {
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR D{};
  D.Desc = ACPI_ADDRESS_SPACE_DESCRIPTOR;
  // The length field leaves out the three bytes of tag and length before it: 46 bytes in all give
  // 43.
  D.Len = sizeof(D) - 3;
  D.ResType = Type;
  // Only memory gets an address width. A range that ends exactly at 4 GiB, such as 0xF0000000 with
  // length 0x10000000, still counts as 32-bit; one byte more makes it 64-bit.
  D.AddrSpaceGranularity = Type == ACPI_ADDRESS_SPACE_TYPE_MEM ? (Min + Length > 0x100000000ULL ? 64 : 32) : 0;
  D.AddrRangeMin = Min;
  // The maximum is inclusive. An empty range repeats its minimum, since subtracting 1 would wrap
  // when Min is 0.
  D.AddrRangeMax = Length == 0 ? Min : Min + Length - 1;
  D.AddrLen = Length;
  return D;
}

// Copying raw bytes packs descriptors of different sizes back to back, which is how a reader steps
// from one to the next.
void Append(std::vector<uint8_t> &Out, const void *Bytes, size_t Size) {
  const uint8_t *P = static_cast<const uint8_t *>(Bytes);
  Out.insert(Out.end(), P, P + Size);
}

EFI_STATUS EFIAPI PollUnsupported(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH, UINT64,
                                  UINT64, UINT64, UINT64, UINT64 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI AccessUnsupported(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH, UINT64,
                                    UINTN, VOID *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI CopyUnsupported(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH, UINT64,
                                  UINT64, UINTN) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI MapUnsupported(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION, VOID *,
                                 UINTN *, EFI_PHYSICAL_ADDRESS *, VOID **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI UnmapUnsupported(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, VOID *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI AllocateUnsupported(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN,
                                      VOID **, UINT64) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FreeUnsupported(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINTN, VOID *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FlushUnsupported(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetAttributesUnsupported(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINT64, UINT64 *, UINT64 *) {
  return EFI_UNSUPPORTED;
}

}  // namespace

PciRootBridge::PciRootBridge(const RootBridgeDesc &Board) : Desc(Board) {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL &P = Instance.Interface;
  P.PollMem = P.PollIo = PollUnsupported;
  // The three access pairs share one stub, so configuration cycles through the root bridge are
  // refused too.
  P.Mem = P.Io = P.Pci = {AccessUnsupported, AccessUnsupported};
  P.CopyMem = CopyUnsupported;
  P.Map = MapUnsupported;
  P.Unmap = UnmapUnsupported;
  P.AllocateBuffer = AllocateUnsupported;
  P.FreeBuffer = FreeUnsupported;
  P.Flush = FlushUnsupported;
  P.GetAttributes = GetAttributes;
  P.SetAttributes = SetAttributesUnsupported;
  P.Configuration = Configuration;
  P.SegmentNumber = Desc.Segment;
  Instance.Self = this;
  Reset();
}

void PciRootBridge::Reset() {
  // The list is rebuilt in the buffer that Configuration exposes, so a pointer obtained earlier
  // should be fetched again after a reset.
  Resources.clear();
  // The apertures in board order, then the bus numbers, then the end tag.
  for (const AddressRange &R : Desc.Ranges) {
    EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR D =
        Descriptor(R.Kind == RangeKind::Io ? ACPI_ADDRESS_SPACE_TYPE_IO : ACPI_ADDRESS_SPACE_TYPE_MEM, R.Base, R.Length);
    if (R.Kind == RangeKind::Prefetchable) D.SpecificFlag = MemoryCacheablePrefetchable;
    Append(Resources, &D, sizeof D);
  }
  if (Desc.BusDescriptor) {
    // Both bus limits are inclusive, hence the + 1: buses 0 to 255 have length 256, which
    // Descriptor turns back into a maximum of 255.
    EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Bus =
        Descriptor(ACPI_ADDRESS_SPACE_TYPE_BUS, Desc.BusMin, uint64_t{Desc.BusMax} - Desc.BusMin + 1);
    Append(Resources, &Bus, sizeof Bus);
  }
  // The tag is added even when the board lists no ranges, so a walk over the list has an end. A
  // zero checksum counts as valid under ACPI.
  EFI_ACPI_END_TAG_DESCRIPTOR End{ACPI_END_TAG_DESCRIPTOR, 0};
  Append(Resources, &End, sizeof End);
}

EFI_STATUS EFIAPI PciRootBridge::GetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 *Supports,
                                               UINT64 *Attributes) {
  PciRootBridge &Self = OwnerOf<PciRootBridge>(This);
  // Either pointer may be null when the caller wants just the other mask, but not both.
  if (Supports == nullptr && Attributes == nullptr) return EFI_INVALID_PARAMETER;
  if (Supports != nullptr) *Supports = Self.Desc.Supports;
  if (Attributes != nullptr) *Attributes = Self.Desc.Attributes;
  return EFI_SUCCESS;
}

// The descriptors belong to the root bridge; callers only read them.
EFI_STATUS EFIAPI PciRootBridge::Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources) {
  if (Resources == nullptr) return EFI_INVALID_PARAMETER;
  *Resources = OwnerOf<PciRootBridge>(This).Resources.data();
  return EFI_SUCCESS;
}

}  // namespace host
