// MultiProcessor Specification 1.4 structures: the floating pointer, the configuration table
// header, the base entries and the extended entries. All values little-endian.
#pragma once

#include <Uefi/Base.h>

// Stored little-endian, the low byte comes first: 5F 4D 50 5F in memory, which reads as the text.
#define MP_FLOATING_POINTER_SIGNATURE 0x5F504D5FU   // "_MP_"
#define MP_CONFIGURATION_TABLE_SIGNATURE 0x504D4350U  // "PCMP"
// Only the minor revision is stored, so 1.4 becomes 4. The floating pointer and the configuration
// table header each have a SpecRev field for it.
#define MP_SPEC_REVISION_1_4 4

// Base entry types.
#define MP_ENTRY_PROCESSOR 0
// Base entries carry no length byte, so a reader must derive the size from the type: 20 bytes for
// a processor, 8 for each of the other four.
#define MP_ENTRY_BUS 1
#define MP_ENTRY_IO_APIC 2
#define MP_ENTRY_IO_INTERRUPT 3
#define MP_ENTRY_LOCAL_INTERRUPT 4

// Extended entry types.
#define MP_EXT_ADDRESS_SPACE_MAPPING 128
// Extended types start at 128 and, unlike base entries, have a length byte after the type, which
// lets a reader skip a type it does not know.
#define MP_EXT_BUS_HIERARCHY 129
#define MP_EXT_COMPATIBILITY_MODIFIER 130

// Processor entry CPU Flags.
#define MP_CPU_FLAG_ENABLED 0x01
// Marks the bootstrap processor and is combined with the enabled bit, so a usable bootstrap
// processor has CpuFlags 0x03 and a usable application processor 0x01.
#define MP_CPU_FLAG_BSP 0x02

// I/O APIC entry flags.
#define MP_IO_APIC_FLAG_ENABLED 0x01

// Interrupt types of the interrupt assignment entries.
#define MP_INTERRUPT_TYPE_INT 0
#define MP_INTERRUPT_TYPE_NMI 1
#define MP_INTERRUPT_TYPE_SMI 2
// The vector is supplied by an external 8259 rather than by the APIC, as when legacy PIC
// interrupts pass through an APIC input.
#define MP_INTERRUPT_TYPE_EXTINT 3

// Destination local APIC ID that names every local APIC.
#define MP_ALL_LOCAL_APICS 0xFF

// Address types of the System Address Space Mapping entry.
#define MP_ADDRESS_TYPE_IO 0
#define MP_ADDRESS_TYPE_MEMORY 1
#define MP_ADDRESS_TYPE_PREFETCH 2

// Predefined range lists of the Compatibility Bus Address Space Modifier entry.
#define MP_RANGE_LIST_ISA_IO 0
#define MP_RANGE_LIST_VGA_IO 1

// The bus name is padded with spaces to six characters and has no terminating zero, for example
// "PCI" followed by three spaces. String functions that expect a terminator would run past the
// field.
#define MP_BUS_TYPE_LENGTH 6

#pragma pack(push, 1)
// An OS finds this structure by scanning low memory and the BIOS area on 16-byte boundaries for
// the signature, so it must be placed on such a boundary.
typedef struct {
  UINT32 Signature;         // "_MP_"
  // A 32-bit physical address, so the configuration table has to lie below 4 GB.
  UINT32 PhysicalAddress;   // the configuration table
  // The structure is 16 bytes, which makes this 1.
  UINT8 Length;             // in 16-byte paragraphs
  UINT8 SpecRev;
  // Chosen so that all covered bytes, this one included, sum to zero modulo 256. It has to be
  // computed after every other field is final.
  UINT8 Checksum;           // over Length paragraphs
  UINT8 FeatureByte1;       // 0: a configuration table is present
  // With the bit set, the machine has an interrupt mode configuration register and starts in PIC
  // mode, so an OS must switch that register before it uses the APICs.
  UINT8 FeatureByte2;       // bit 7 IMCRP
  UINT8 FeatureByte3[3];    // reserved
} MP_FLOATING_POINTER;

// Base entries start at byte 44 and extended entries follow at BaseTableLength. Both lengths, the
// entry count and the extended checksum lie inside the range that Checksum covers, so the order is
// entries first, then the extended checksum, then Checksum last.
typedef struct {
  UINT32 Signature;             // "PCMP"
  // One processor and one bus entry give 44 + 20 + 8 = 72. The field is 16 bits, which limits
  // header and base entries together to 65535 bytes.
  UINT16 BaseTableLength;       // header plus base entries
  UINT8 SpecRev;
  UINT8 Checksum;               // over BaseTableLength bytes
  // Space-padded text without a terminator, as is ProductId.
  UINT8 OemId[8];
  UINT8 ProductId[12];
  // Zero when there is no OEM table; OemTableSize is then zero too.
  UINT32 OemTablePointer;
  UINT16 OemTableSize;
  // Extended entries are not counted here; their end is found from ExtendedTableLength alone.
  UINT16 EntryCount;            // base entries
  UINT32 LocalApicAddress;
  UINT16 ExtendedTableLength;
  // Makes the extended entries sum to zero together with this byte. Checksum does not cover those
  // entries, so a change to them needs this value redone, and then Checksum as well, because this
  // byte is part of the header.
  UINT8 ExtendedTableChecksum;  // over ExtendedTableLength bytes
  UINT8 Reserved;
} MP_CONFIGURATION_TABLE_HEADER;

typedef struct {
  UINT8 EntryType;
  // Eight bits wide, and 0xFF is taken as the destination for all local APICs, so a processor with
  // a larger ID can't be described by this entry.
  UINT8 LocalApicId;
  UINT8 LocalApicVersion;
  UINT8 CpuFlags;
  // The processor signature as CPUID leaf 1 returns it in EAX; FeatureFlags holds the EDX value of
  // the same leaf.
  UINT32 CpuSignature;
  UINT32 FeatureFlags;
  UINT32 Reserved[2];
} MP_PROCESSOR_ENTRY;

typedef struct {
  // Other entries refer to a bus by this ID, so it must be unique among the bus entries and agree
  // with each SourceBusId, BusId and ParentBus that names the bus.
  UINT8 EntryType;
  UINT8 BusId;
  CHAR8 BusTypeString[MP_BUS_TYPE_LENGTH];
} MP_BUS_ENTRY;

typedef struct {
  UINT8 EntryType;
  // I/O interrupt entries name their target by this ID, and I/O APIC IDs share the 8-bit space
  // with processor local APIC IDs.
  UINT8 IoApicId;
  UINT8 IoApicVersion;
  UINT8 IoApicFlags;
  UINT32 IoApicAddress;
} MP_IO_APIC_ENTRY;

typedef struct {
  UINT8 EntryType;
  UINT8 InterruptType;
  // Zero means the source bus's own convention. Active low and level triggered is 11b in both
  // fields, 3 | (3 << 2) = 0x0F; active high and edge is 1 | (1 << 2) = 0x05.
  UINT16 InterruptFlags;   // polarity bits 0-1, trigger mode bits 2-3
  UINT8 SourceBusId;
  // For a PCI source this packs device and pin: bits 0-1 hold the pin (INTA = 0) and bits 2-6 the
  // device. Device 3, INTB is (3 << 2) | 1 = 13. For ISA it is the plain IRQ number.
  UINT8 SourceBusIrq;
  UINT8 DestIoApicId;
  UINT8 DestIoApicIntin;
} MP_IO_INTERRUPT_ENTRY;

// Same layout as the I/O interrupt entry, but the last two bytes name a local APIC and its LINT
// input. MP_ALL_LOCAL_APICS as the destination covers every processor with one entry.
typedef struct {
  UINT8 EntryType;
  UINT8 InterruptType;
  UINT16 InterruptFlags;
  UINT8 SourceBusId;
  UINT8 SourceBusIrq;
  UINT8 DestLocalApicId;
  UINT8 DestLocalApicLintin;
} MP_LOCAL_INTERRUPT_ENTRY;

// One entry holds one contiguous range, so a bus with several windows needs several entries. The
// packing keeps AddressBase at offset 4; natural alignment would move it to 8 and grow the entry
// from 20 to 24 bytes.
typedef struct {
  UINT8 EntryType;
  UINT8 EntryLength;
  UINT8 BusId;
  UINT8 AddressType;
  UINT64 AddressBase;
  // A byte count, not an end address: a window from 0xC0000000 through 0xCFFFFFFF has length
  // 0x10000000.
  UINT64 AddressLength;
} MP_ADDRESS_SPACE_MAPPING_ENTRY;

typedef struct {
  UINT8 EntryType;
  UINT8 EntryLength;
  UINT8 BusId;
  UINT8 BusInfo;     // bit 0 SD: subtractive decode
  // ID of the bus one level closer to the processors. Only buses that sit behind another bus need
  // a hierarchy entry.
  UINT8 ParentBus;
  UINT8 Reserved[3];
} MP_BUS_HIERARCHY_ENTRY;

typedef struct {
  UINT8 EntryType;
  UINT8 EntryLength;
  UINT8 BusId;
  // With the bit clear, the range is added to the bus instead.
  UINT8 AddressModifier;  // bit 0 PR: 1 = the range is subtracted from the bus
  // Selects a list by number; the entry itself holds no addresses.
  UINT32 PredefinedRangeList;
} MP_COMPATIBILITY_MODIFIER_ENTRY;
#pragma pack(pop)

// Sixteen bytes is exactly one paragraph, which is what a Length of 1 promises.
static_assert(sizeof(MP_FLOATING_POINTER) == 16, "floating pointer");
static_assert(offsetof(MP_FLOATING_POINTER, PhysicalAddress) == 4, "PhysicalAddress");
static_assert(offsetof(MP_FLOATING_POINTER, Length) == 8, "Length");
static_assert(offsetof(MP_FLOATING_POINTER, SpecRev) == 9, "SpecRev");
static_assert(offsetof(MP_FLOATING_POINTER, Checksum) == 10, "Checksum");
static_assert(offsetof(MP_FLOATING_POINTER, FeatureByte1) == 11, "FeatureByte1");
static_assert(offsetof(MP_FLOATING_POINTER, FeatureByte2) == 12, "FeatureByte2");
static_assert(offsetof(MP_FLOATING_POINTER, FeatureByte3) == 13, "FeatureByte3");

// A reader adds this size to the table address to reach the first base entry, so a changed size
// would make it misread the entries that follow.
static_assert(sizeof(MP_CONFIGURATION_TABLE_HEADER) == 44, "configuration table header");
static_assert(offsetof(MP_CONFIGURATION_TABLE_HEADER, BaseTableLength) == 4, "BaseTableLength");
static_assert(offsetof(MP_CONFIGURATION_TABLE_HEADER, SpecRev) == 6, "SpecRev");
static_assert(offsetof(MP_CONFIGURATION_TABLE_HEADER, Checksum) == 7, "Checksum");
static_assert(offsetof(MP_CONFIGURATION_TABLE_HEADER, OemId) == 8, "OemId");
static_assert(offsetof(MP_CONFIGURATION_TABLE_HEADER, ProductId) == 16, "ProductId");
static_assert(offsetof(MP_CONFIGURATION_TABLE_HEADER, OemTablePointer) == 28, "OemTablePointer");
static_assert(offsetof(MP_CONFIGURATION_TABLE_HEADER, OemTableSize) == 32, "OemTableSize");
static_assert(offsetof(MP_CONFIGURATION_TABLE_HEADER, EntryCount) == 34, "EntryCount");
static_assert(offsetof(MP_CONFIGURATION_TABLE_HEADER, LocalApicAddress) == 36, "LocalApicAddress");
static_assert(offsetof(MP_CONFIGURATION_TABLE_HEADER, ExtendedTableLength) == 40, "ExtendedTableLength");
static_assert(offsetof(MP_CONFIGURATION_TABLE_HEADER, ExtendedTableChecksum) == 42, "ExtendedTableChecksum");
static_assert(offsetof(MP_CONFIGURATION_TABLE_HEADER, Reserved) == 43, "Reserved");

// The only base entry that is not 8 bytes long; code that steps through base entries depends on
// the difference.
static_assert(sizeof(MP_PROCESSOR_ENTRY) == 20, "processor entry");
static_assert(offsetof(MP_PROCESSOR_ENTRY, LocalApicId) == 1, "LocalApicId");
static_assert(offsetof(MP_PROCESSOR_ENTRY, LocalApicVersion) == 2, "LocalApicVersion");
static_assert(offsetof(MP_PROCESSOR_ENTRY, CpuFlags) == 3, "CpuFlags");
static_assert(offsetof(MP_PROCESSOR_ENTRY, CpuSignature) == 4, "CpuSignature");
static_assert(offsetof(MP_PROCESSOR_ENTRY, FeatureFlags) == 8, "FeatureFlags");
static_assert(offsetof(MP_PROCESSOR_ENTRY, Reserved) == 12, "Reserved");

static_assert(sizeof(MP_BUS_ENTRY) == 8, "bus entry");
static_assert(offsetof(MP_BUS_ENTRY, BusId) == 1, "BusId");
static_assert(offsetof(MP_BUS_ENTRY, BusTypeString) == 2, "BusTypeString");

static_assert(sizeof(MP_IO_APIC_ENTRY) == 8, "I/O APIC entry");
static_assert(offsetof(MP_IO_APIC_ENTRY, IoApicId) == 1, "IoApicId");
static_assert(offsetof(MP_IO_APIC_ENTRY, IoApicVersion) == 2, "IoApicVersion");
static_assert(offsetof(MP_IO_APIC_ENTRY, IoApicFlags) == 3, "IoApicFlags");
static_assert(offsetof(MP_IO_APIC_ENTRY, IoApicAddress) == 4, "IoApicAddress");

static_assert(sizeof(MP_IO_INTERRUPT_ENTRY) == 8, "I/O interrupt assignment entry");
static_assert(offsetof(MP_IO_INTERRUPT_ENTRY, InterruptType) == 1, "InterruptType");
static_assert(offsetof(MP_IO_INTERRUPT_ENTRY, InterruptFlags) == 2, "InterruptFlags");
static_assert(offsetof(MP_IO_INTERRUPT_ENTRY, SourceBusId) == 4, "SourceBusId");
static_assert(offsetof(MP_IO_INTERRUPT_ENTRY, SourceBusIrq) == 5, "SourceBusIrq");
static_assert(offsetof(MP_IO_INTERRUPT_ENTRY, DestIoApicId) == 6, "DestIoApicId");
static_assert(offsetof(MP_IO_INTERRUPT_ENTRY, DestIoApicIntin) == 7, "DestIoApicIntin");

static_assert(sizeof(MP_LOCAL_INTERRUPT_ENTRY) == 8, "local interrupt assignment entry");
static_assert(offsetof(MP_LOCAL_INTERRUPT_ENTRY, InterruptType) == 1, "InterruptType");
static_assert(offsetof(MP_LOCAL_INTERRUPT_ENTRY, InterruptFlags) == 2, "InterruptFlags");
static_assert(offsetof(MP_LOCAL_INTERRUPT_ENTRY, SourceBusId) == 4, "SourceBusId");
static_assert(offsetof(MP_LOCAL_INTERRUPT_ENTRY, SourceBusIrq) == 5, "SourceBusIrq");
static_assert(offsetof(MP_LOCAL_INTERRUPT_ENTRY, DestLocalApicId) == 6, "DestLocalApicId");
static_assert(offsetof(MP_LOCAL_INTERRUPT_ENTRY, DestLocalApicLintin) == 7, "DestLocalApicLintin");

static_assert(sizeof(MP_ADDRESS_SPACE_MAPPING_ENTRY) == 20, "system address space mapping");
static_assert(offsetof(MP_ADDRESS_SPACE_MAPPING_ENTRY, EntryLength) == 1, "EntryLength");
static_assert(offsetof(MP_ADDRESS_SPACE_MAPPING_ENTRY, BusId) == 2, "BusId");
static_assert(offsetof(MP_ADDRESS_SPACE_MAPPING_ENTRY, AddressType) == 3, "AddressType");
// A 64-bit field on a 4-byte boundary, so it may be misaligned in memory; taking a plain UINT64
// pointer to it loses the packing information.
static_assert(offsetof(MP_ADDRESS_SPACE_MAPPING_ENTRY, AddressBase) == 4, "AddressBase");
static_assert(offsetof(MP_ADDRESS_SPACE_MAPPING_ENTRY, AddressLength) == 12, "AddressLength");

static_assert(sizeof(MP_BUS_HIERARCHY_ENTRY) == 8, "bus hierarchy descriptor");
static_assert(offsetof(MP_BUS_HIERARCHY_ENTRY, EntryLength) == 1, "EntryLength");
static_assert(offsetof(MP_BUS_HIERARCHY_ENTRY, BusId) == 2, "BusId");
static_assert(offsetof(MP_BUS_HIERARCHY_ENTRY, BusInfo) == 3, "BusInfo");
static_assert(offsetof(MP_BUS_HIERARCHY_ENTRY, ParentBus) == 4, "ParentBus");
static_assert(offsetof(MP_BUS_HIERARCHY_ENTRY, Reserved) == 5, "Reserved");

static_assert(sizeof(MP_COMPATIBILITY_MODIFIER_ENTRY) == 8, "compatibility bus address space modifier");
static_assert(offsetof(MP_COMPATIBILITY_MODIFIER_ENTRY, EntryLength) == 1, "EntryLength");
static_assert(offsetof(MP_COMPATIBILITY_MODIFIER_ENTRY, BusId) == 2, "BusId");
static_assert(offsetof(MP_COMPATIBILITY_MODIFIER_ENTRY, AddressModifier) == 3, "AddressModifier");
static_assert(offsetof(MP_COMPATIBILITY_MODIFIER_ENTRY, PredefinedRangeList) == 4, "PredefinedRangeList");
