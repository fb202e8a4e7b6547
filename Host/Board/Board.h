// What a simulated machine is made of: processors, interrupt controllers, PCI, Super I/O, the
// DSDT and routing the board driver publishes, setup variables and the firmware-ID file. A board
// is plain data; host::Machine turns it into devices on a host::Platform.
#pragma once

#include <Uefi/Base.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

// A board file that cannot be used: "FILE:LINE: what is wrong".
struct BoardError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CpuidLeaf1 {
  uint32_t Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
};

struct ProcessorDesc {
  uint32_t ApicId = 0;
  bool Enabled = true;
  bool Bsp = false;
  uint32_t Package = 0, Core = 0, Thread = 0;
  CpuidLeaf1 Cpuid;
};

struct IoApicDesc {
  uint32_t Address = 0;
  uint8_t Id = 0;            // goes to bits 24-31 of the ID register
  uint8_t Version = 0x20;
  uint8_t MaxRedirEntry = 23;
};

enum class RangeKind { Io, Memory, Prefetchable };

struct AddressRange {
  RangeKind Kind = RangeKind::Memory;
  uint64_t Base = 0;
  uint64_t Length = 0;
};

struct RootBridgeDesc {
  uint32_t Segment = 0;
  uint8_t BusMin = 0, BusMax = 0xFF;
  bool BusDescriptor = true;  // false: Configuration reports no bus-number range
  uint64_t Supports = 0, Attributes = 0;
  std::vector<AddressRange> Ranges;
  // A PCI Express host bridge whose _OSC grants these controls; none: conventional PCI, no _OSC.
  std::optional<uint32_t> OscControl;
};

struct PciBridgeBuses {
  uint8_t Primary = 0, Secondary = 0, Subordinate = 0;
};

struct PciDeviceDesc {
  uint32_t Segment = 0;
  uint8_t Bus = 0, Device = 0, Function = 0;
  uint16_t VendorId = 0x8086, DeviceId = 0;
  uint32_t ClassCode = 0;    // base class << 16 | subclass << 8 | programming interface
  uint8_t Revision = 0;
  uint8_t HeaderType = 0;
  std::optional<PciBridgeBuses> Bridge;  // configuration offsets 0x18-0x1A
  bool FailConfigRead = false;           // every Pci.Read answers EFI_DEVICE_ERROR
};

struct RoutingPin {
  uint8_t IoApicInput = 0, IoApicId = 0;
};

struct RoutingEntryDesc {
  uint8_t Bus = 0, Device = 0;
  RoutingPin Pins[4];  // INTA..INTD; 0/0 = not connected
};

struct SuperIoDesc {
  std::string AslName;
  std::optional<unsigned> StatusBit;  // its bit in SIO_DEV_STATUS_VAR
  // false: another driver's EFI_SIO_PROTOCOL, a bare interface with no name and no status bit
  bool Record = true;
};

struct BoardVariable {
  EFI_GUID Vendor{};
  uint32_t Attributes = 0;
  std::vector<uint8_t> Data;
};

struct FirmwareIdDesc {
  std::string ProjectTag = "RX4_7C21";
  EFI_GUID FirmwareGuid = {0xB908C899, 0x76FD, 0x4BB9, {0x98, 0x08, 0x0C, 0x9D, 0xF4, 0x0E, 0x43, 0x1F}};
  std::string Versions[4] = {"05", "06", "00", "00"};
  std::string OemId = "QUOKKA";                           // 6 bytes, padded with NUL
  std::string OemTableId = std::string("Z O V \0\0", 8);  // 8 bytes, padded with NUL
  std::vector<EFI_GUID> OtherSubtypes;  // freeform sections placed before the record's
};

enum class Presence { Present, Later, Absent };

struct BoardProtocols {
  Presence CpuArch = Presence::Present;
  Presence LegacyBios = Presence::Present;
  Presence StatusCode = Presence::Present;
  Presence SuperIo = Presence::Present;
  Presence BoardData = Presence::Present;
  Presence MpServices = Presence::Present;
};

struct Board {
  std::string Name;
  std::vector<ProcessorDesc> Processors;  // in MP services order
  uint64_t Msr35 = 0;                     // cores in bits 16-31, threads in bits 0-15
  bool X2Apic = false;
  std::vector<IoApicDesc> IoApics;
  std::vector<RootBridgeDesc> RootBridges;
  std::vector<PciDeviceDesc> PciDevices;
  std::vector<RoutingEntryDesc> Routing;
  std::vector<SuperIoDesc> SuperIo;
  std::vector<uint8_t> Dsdt;  // AML image with its ACPI header
  std::map<std::string, BoardVariable> Variables;  // by name; absent = not installed
  std::optional<FirmwareIdDesc> FirmwareId;
  uint64_t CpuTimerPeriod = 1000000;  // femtoseconds per tick (1 GHz)
  BoardProtocols Protocols;
  bool PoolAbove4G = false;
  // Bytes at the start of the F-segment that the legacy BIOS protocol may hand out; the
  // compatibility module's code fills the rest. The default holds the MP table of a board with
  // 255 processors.
  uint32_t LegacyRegionFree = 0x2000;
};

// Parses a board description. FileName names the text in messages; relative file references
// (the DSDT) are resolved against BaseDir.
Board ParseBoard(const std::string &Text, const std::string &FileName, const std::string &BaseDir = ".");
Board LoadBoard(const std::string &Path);
// The built-in two-socket server (Boards/Default/board.json with its DSDT), needing no file.
Board DefaultBoard();

}  // namespace host
