/*
 * Tests the PCI root bridge and PCI device protocols against descriptions built in the tests. For
 * the bridge, the resource list is walked as raw bytes up to its end tag and compared with the
 * ranges given. For the device, configuration space is read and written at several widths to check
 * register packing, bounds, read-only identification and restoration by Reset. Expected values are
 * spelled out as whole registers, so byte order is tested along with content.
 */
#include <Host/Devices/PciDevice.h>
#include <Host/Devices/PciRootBridge.h>

#include <gtest/gtest.h>

#include <cstring>

namespace host {
namespace {

// Steps through descriptors until the tag byte differs, then reports whether a proper end tag with
// a zero checksum byte stopped it. Each descriptor is copied out because the packed list gives no
// alignment guarantee.
std::vector<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR> Walk(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge, bool &EndTag) {
  VOID *Resources = nullptr;
  EXPECT_EQ(Bridge->Configuration(Bridge, &Resources), EFI_SUCCESS);
  std::vector<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR> Out;
  const uint8_t *P = static_cast<const uint8_t *>(Resources);
  while (*P == ACPI_ADDRESS_SPACE_DESCRIPTOR) {
    EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR D;
    std::memcpy(&D, P, sizeof D);
    // The length field does not count the tag byte or its own two bytes, hence the 3. The braces
    // make a copy, since a reference cannot bind to a packed field.
    EXPECT_EQ(uint16_t{D.Len}, sizeof D - 3);
    Out.push_back(D);
    P += sizeof D;
  }
  EndTag = P[0] == ACPI_END_TAG_DESCRIPTOR && P[1] == 0;
  return Out;
}

TEST(PciRootBridge, DescribesApertureAndBusesAndEndsWithATag) {
  RootBridgeDesc Desc;
  Desc.BusMin = 0x80;
  Desc.BusMax = 0xFF;
  Desc.Supports = 0x1F;
  Desc.Attributes = 0x03;
  Desc.Ranges = {{RangeKind::Io, 0x1000, 0xF000},
                 {RangeKind::Memory, 0x80000000, 0x10000000},
                 {RangeKind::Prefetchable, 0x4000000000, 0x1000000}};
  PciRootBridge Bridge(Desc);
  bool EndTag = false;
  std::vector<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR> D = Walk(Bridge.Protocol(), EndTag);
  EXPECT_TRUE(EndTag);
  ASSERT_EQ(D.size(), 4u);
  // Ranges come first in the order given, then the buses. The maximum is inclusive: 0x1000 +
  // 0xF000 - 1 = 0xFFFF, and buses 0x80 to 0xFF make a length of 0x80. A prefetchable range keeps
  // the memory type and differs only in its flags.
  struct {
    uint8_t Type, Flags;
    uint64_t Min, Max, Length;
  } Expected[] = {{ACPI_ADDRESS_SPACE_TYPE_IO, 0, 0x1000, 0xFFFF, 0xF000},
                  {ACPI_ADDRESS_SPACE_TYPE_MEM, 0, 0x80000000, 0x8FFFFFFF, 0x10000000},
                  {ACPI_ADDRESS_SPACE_TYPE_MEM, 0x06, 0x4000000000, 0x4000FFFFFF, 0x1000000},
                  {ACPI_ADDRESS_SPACE_TYPE_BUS, 0, 0x80, 0xFF, 0x80}};
  for (size_t I = 0; I < D.size(); I++) {
    EXPECT_EQ(D[I].ResType, Expected[I].Type) << I;
    EXPECT_EQ(D[I].SpecificFlag, Expected[I].Flags) << I;
    EXPECT_EQ(uint64_t{D[I].AddrRangeMin}, Expected[I].Min) << I;
    EXPECT_EQ(uint64_t{D[I].AddrRangeMax}, Expected[I].Max) << I;
    EXPECT_EQ(uint64_t{D[I].AddrLen}, Expected[I].Length) << I;
  }
  UINT64 Supports = 0, Attributes = 0;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *P = Bridge.Protocol();
  // Either output may be left out, but asking for neither is an error.
  EXPECT_EQ(P->GetAttributes(P, &Supports, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Supports, 0x1Fu);
  EXPECT_EQ(P->GetAttributes(P, nullptr, &Attributes), EFI_SUCCESS);
  EXPECT_EQ(Attributes, 0x03u);
  EXPECT_EQ(P->GetAttributes(P, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P->Configuration(P, nullptr), EFI_INVALID_PARAMETER);

  // Without the bus descriptor the end tag must follow the third range directly.
  Desc.BusDescriptor = false;
  PciRootBridge NoBuses(Desc);
  D = Walk(NoBuses.Protocol(), EndTag);
  EXPECT_TRUE(EndTag);
  ASSERT_EQ(D.size(), 3u);
  for (const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR &Each : D) EXPECT_NE(Each.ResType, ACPI_ADDRESS_SPACE_TYPE_BUS);
}

PciDeviceDesc Bridge() {
  PciDeviceDesc D;
  D.Bus = 0, D.Device = 0x1C, D.Function = 4;
  D.VendorId = 0x8086, D.DeviceId = 0xA194;
  D.ClassCode = 0x060400;
  D.Revision = 0xF9;
  D.HeaderType = 1;
  D.Bridge = PciBridgeBuses{0, 3, 4};
  return D;
}

TEST(PciDevice, ConfigurationSpaceReads) {
  PciDevice Device(Bridge());
  EFI_PCI_IO_PROTOCOL *P = Device.Protocol();
  UINT32 Dword = 0;
  ASSERT_EQ(P->Pci.Read(P, EfiPciIoWidthUint32, 0, 1, &Dword), EFI_SUCCESS);
  // The vendor ID is in the low half and the device ID in the high half.
  EXPECT_EQ(Dword, 0xA1948086u);
  ASSERT_EQ(P->Pci.Read(P, EfiPciIoWidthUint32, 8, 1, &Dword), EFI_SUCCESS);
  EXPECT_EQ(Dword, 0x060400F9u) << "revision, programming interface, subclass, base class";
  ASSERT_EQ(P->Pci.Read(P, EfiPciIoWidthUint32, 0x18, 1, &Dword), EFI_SUCCESS);
  // The mask drops the top byte, which is not a bus number.
  EXPECT_EQ(Dword & 0xFFFFFF, 0x040300u) << "primary, secondary, subordinate";
  UINT8 Bytes[4] = {};
  ASSERT_EQ(P->Pci.Read(P, EfiPciIoWidthUint8, 0x0E, 1, Bytes), EFI_SUCCESS);
  EXPECT_EQ(Bytes[0], 1);
  UINT16 Words[2] = {};
  // Two words from 0xFC end at 0x100, exactly the size of the space, so this is the last access
  // that fits.
  ASSERT_EQ(P->Pci.Read(P, EfiPciIoWidthUint16, 0xFC, 2, Words), EFI_SUCCESS) << "the last word fits";
}

TEST(PciDevice, AccessesOutsideTheSpaceOrMalformedAreRefused) {
  PciDeviceDesc Desc = Bridge();
  PciDevice Device(Desc);
  EFI_PCI_IO_PROTOCOL *P = Device.Protocol();
  UINT32 Buffer[80] = {};
  // Two dwords from 0xFC would end at 0x104. The huge count overflows when multiplied by 4, so the
  // bounds check must not rely on that product. An unsupported width gets a different status from
  // an invalid one.
  struct {
    EFI_PCI_IO_PROTOCOL_WIDTH Width;
    UINT32 Offset;
    UINTN Count;
    VOID *Buffer;
    EFI_STATUS Status;
  } Cases[] = {{EfiPciIoWidthUint32, 0xFC, 2, Buffer, EFI_UNSUPPORTED},
               {EfiPciIoWidthUint8, 0x100, 1, Buffer, EFI_UNSUPPORTED},
               {EfiPciIoWidthUint32, 0, ~UINTN{0} / 2, Buffer, EFI_UNSUPPORTED},
               {EfiPciIoWidthUint64, 0, 1, Buffer, EFI_UNSUPPORTED},
               {EfiPciIoWidthMaximum, 0, 1, Buffer, EFI_INVALID_PARAMETER},
               {EfiPciIoWidthUint32, 0, 1, nullptr, EFI_INVALID_PARAMETER}};
  for (const auto &C : Cases) {
    EXPECT_EQ(P->Pci.Read(P, C.Width, C.Offset, C.Count, C.Buffer), C.Status) << C.Offset << " " << C.Count;
    // Writes follow the same rules as reads, and as each row is refused the device stays
    // unchanged.
    EXPECT_EQ(P->Pci.Write(P, C.Width, C.Offset, C.Count, C.Buffer), C.Status) << C.Offset << " " << C.Count;
  }
  // Offset 8 is readable on a normal device, so the error can only come from this flag.
  Desc.FailConfigRead = true;
  PciDevice Failing(Desc);
  EXPECT_EQ(Failing.Protocol()->Pci.Read(Failing.Protocol(), EfiPciIoWidthUint32, 8, 1, Buffer), EFI_DEVICE_ERROR);
}

TEST(PciDevice, IdentificationIsReadOnlyAndResetRestoresIt) {
  PciDevice Device(Bridge());
  EFI_PCI_IO_PROTOCOL *P = Device.Protocol();
  UINT32 Junk = 0xDEADBEEF, Dword = 0;
  // Writing to the revision and class register succeeds but changes nothing, whereas the bus
  // number register at 0x18 keeps what is written until Reset reloads the description.
  ASSERT_EQ(P->Pci.Write(P, EfiPciIoWidthUint32, 8, 1, &Junk), EFI_SUCCESS);
  ASSERT_EQ(P->Pci.Write(P, EfiPciIoWidthUint32, 0x18, 1, &Junk), EFI_SUCCESS);
  P->Pci.Read(P, EfiPciIoWidthUint32, 8, 1, &Dword);
  EXPECT_EQ(Dword, 0x060400F9u);
  P->Pci.Read(P, EfiPciIoWidthUint32, 0x18, 1, &Dword);
  EXPECT_EQ(Dword, 0xDEADBEEFu);
  Device.Reset();
  P->Pci.Read(P, EfiPciIoWidthUint32, 0x18, 1, &Dword);
  EXPECT_EQ(Dword, 0x00040300u);
}

TEST(PciDevice, Location) {
  PciDevice Device(Bridge());
  EFI_PCI_IO_PROTOCOL *P = Device.Protocol();
  // None of the expected values is 9, so an output the call leaves untouched shows up.
  UINTN Segment = 9, Bus = 9, Dev = 9, Function = 9;
  ASSERT_EQ(P->GetLocation(P, &Segment, &Bus, &Dev, &Function), EFI_SUCCESS);
  EXPECT_EQ(Segment, 0u);
  EXPECT_EQ(Bus, 0u);
  EXPECT_EQ(Dev, 0x1Cu);
  EXPECT_EQ(Function, 4u);
  EXPECT_EQ(P->GetLocation(P, &Segment, nullptr, &Dev, &Function), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace host
