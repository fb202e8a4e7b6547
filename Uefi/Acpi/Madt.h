// The Multiple APIC Description Table and the interrupt-controller structures the driver writes.
#pragma once

#include <Uefi/Acpi/AcpiHeader.h>

// The MADT is identified in memory by the bytes "APIC", not "MADT", so a lookup must use this
// value.
#define EFI_ACPI_MADT_SIGNATURE ACPI_SIGNATURE_32('A', 'P', 'I', 'C')
// Bit 0 of the table header's Flags. It says the machine also has a PC-AT style pair of 8259
// controllers, which an OS has to mask before it turns to the APICs.
#define EFI_ACPI_PCAT_COMPAT 1

// The values from here to 0x0A go in a structure's Type byte and decide how a reader interprets
// the bytes after Length, so each value must be paired with its own struct.
#define EFI_ACPI_PROCESSOR_LOCAL_APIC 0
#define EFI_ACPI_IO_APIC 1
#define EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE 2
#define EFI_ACPI_LOCAL_APIC_NMI 4
#define EFI_ACPI_IO_SAPIC 6
#define EFI_ACPI_PROCESSOR_LOCAL_X2APIC 9
#define EFI_ACPI_LOCAL_X2APIC_NMI 0x0A

// Applies to the Flags of both processor structures, Local APIC and Local x2APIC.
#define EFI_ACPI_LOCAL_APIC_ENABLED 1
// NMI flags: polarity active high (01b), trigger mode edge (01b << 2).
#define EFI_ACPI_NMI_FLAGS 5
// LINT1 is the local APIC input that PC platforms conventionally wire to NMI. The value fits the
// Lint field of either NMI structure.
#define EFI_ACPI_NMI_LINT 1

#pragma pack(push, 1)
// Only the fixed part of the table. The interrupt-controller structures follow directly at byte
// 44, in varying sizes, so they can't be indexed as an array.
typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  UINT32 LocalApicAddress;
  UINT32 Flags;
} EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_HEADER;

// Every structure begins with its type and length.
typedef struct {
  UINT8 Type;
  // Counts the type and length bytes too. A reader adds it to the current offset to reach the next
  // structure: an 8-byte Local APIC structure at offset 44 leads to offset 52. A zero here would
  // keep such a walk from advancing.
  UINT8 Length;
} EFI_ACPI_MADT_STRUCTURE_HEADER;

// Both IDs are one byte wide, so a processor whose APIC ID does not fit needs the x2APIC structure
// instead.
typedef struct {
  UINT8 Type;
  UINT8 Length;
  UINT8 AcpiProcessorId;
  UINT8 ApicId;
  UINT32 Flags;
} EFI_ACPI_PROCESSOR_LOCAL_APIC_STRUCTURE;

typedef struct {
  UINT8 Type;
  UINT8 Length;
  UINT16 Reserved;
  UINT32 X2ApicId;
  UINT32 Flags;
  // Matches the _UID of the processor's object in the ACPI namespace. It is a separate number from
  // X2ApicId, and the two need not be equal.
  UINT32 AcpiProcessorUid;
} EFI_ACPI_PROCESSOR_LOCAL_X2APIC_STRUCTURE;

// Flags sits at the odd offset 3. Without the packing it would move to 4 and the structure would
// grow from 6 to 8 bytes.
typedef struct {
  UINT8 Type;
  UINT8 Length;
  // 0xFF stands for all processors, so one structure can describe the NMI wiring of the whole
  // machine.
  UINT8 AcpiProcessorId;
  UINT16 Flags;
  UINT8 LocalApicLint;
} EFI_ACPI_LOCAL_APIC_NMI_STRUCTURE;

typedef struct {
  UINT8 Type;
  UINT8 Length;
  UINT16 Flags;
  // The all-processors value is 0xFFFFFFFF here, not 0xFF as in the 8-bit Local APIC NMI
  // structure.
  UINT32 AcpiProcessorUid;
  UINT8 LocalX2ApicLint;
  UINT8 Reserved[3];
} EFI_ACPI_LOCAL_X2APIC_NMI_STRUCTURE;

typedef struct {
  UINT8 Type;
  UINT8 Length;
  UINT8 IoApicId;
  UINT8 Reserved;
  UINT32 IoApicAddress;
  // Input n of this I/O APIC is global interrupt base + n. With a base of 24, input 3 is interrupt
  // 27, so the ranges of two I/O APICs must not overlap.
  UINT32 GlobalSystemInterruptBase;
} EFI_ACPI_IO_APIC_STRUCTURE;

// Not interchangeable with the I/O APIC structure: the interrupt base comes before the address,
// and the address is 64 bits wide.
typedef struct {
  UINT8 Type;
  UINT8 Length;
  UINT8 IoApicId;
  UINT8 Reserved;
  UINT32 GlobalSystemInterruptBase;
  UINT64 IoSapicAddress;
} EFI_ACPI_IO_SAPIC_STRUCTURE;

// Needed only where an ISA IRQ is not identity-mapped to the global interrupt of the same number
// or differs in polarity or trigger mode. The usual case is the timer, Source 0 routed to
// GlobalSystemInterrupt 2.
typedef struct {
  UINT8 Type;
  UINT8 Length;
  UINT8 Bus;
  UINT8 Source;
  UINT32 GlobalSystemInterrupt;
  UINT16 Flags;
} EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE;
#pragma pack(pop)

// The 36-byte ACPI header plus two 32-bit fields gives 44. These checks stop the build if a field
// or packing change would shift the layout that an OS parses.
static_assert(sizeof(EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_HEADER) == 44, "MADT header");
static_assert(offsetof(EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_HEADER, LocalApicAddress) == 36, "LocalApicAddress");
static_assert(offsetof(EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_HEADER, Flags) == 40, "Flags");
static_assert(sizeof(EFI_ACPI_MADT_STRUCTURE_HEADER) == 2, "structure header");

static_assert(sizeof(EFI_ACPI_PROCESSOR_LOCAL_APIC_STRUCTURE) == 8, "Local APIC");
static_assert(offsetof(EFI_ACPI_PROCESSOR_LOCAL_APIC_STRUCTURE, AcpiProcessorId) == 2, "AcpiProcessorId");
static_assert(offsetof(EFI_ACPI_PROCESSOR_LOCAL_APIC_STRUCTURE, ApicId) == 3, "ApicId");
static_assert(offsetof(EFI_ACPI_PROCESSOR_LOCAL_APIC_STRUCTURE, Flags) == 4, "Flags");

static_assert(sizeof(EFI_ACPI_PROCESSOR_LOCAL_X2APIC_STRUCTURE) == 16, "Local x2APIC");
static_assert(offsetof(EFI_ACPI_PROCESSOR_LOCAL_X2APIC_STRUCTURE, X2ApicId) == 4, "X2ApicId");
static_assert(offsetof(EFI_ACPI_PROCESSOR_LOCAL_X2APIC_STRUCTURE, Flags) == 8, "Flags");
static_assert(offsetof(EFI_ACPI_PROCESSOR_LOCAL_X2APIC_STRUCTURE, AcpiProcessorUid) == 12, "AcpiProcessorUid");

static_assert(sizeof(EFI_ACPI_LOCAL_APIC_NMI_STRUCTURE) == 6, "Local APIC NMI");
static_assert(offsetof(EFI_ACPI_LOCAL_APIC_NMI_STRUCTURE, AcpiProcessorId) == 2, "AcpiProcessorId");
static_assert(offsetof(EFI_ACPI_LOCAL_APIC_NMI_STRUCTURE, Flags) == 3, "Flags");
static_assert(offsetof(EFI_ACPI_LOCAL_APIC_NMI_STRUCTURE, LocalApicLint) == 5, "LocalApicLint");

static_assert(sizeof(EFI_ACPI_LOCAL_X2APIC_NMI_STRUCTURE) == 12, "Local x2APIC NMI");
static_assert(offsetof(EFI_ACPI_LOCAL_X2APIC_NMI_STRUCTURE, Flags) == 2, "Flags");
static_assert(offsetof(EFI_ACPI_LOCAL_X2APIC_NMI_STRUCTURE, AcpiProcessorUid) == 4, "AcpiProcessorUid");
static_assert(offsetof(EFI_ACPI_LOCAL_X2APIC_NMI_STRUCTURE, LocalX2ApicLint) == 8, "LocalX2ApicLint");

static_assert(sizeof(EFI_ACPI_IO_APIC_STRUCTURE) == 12, "I/O APIC");
static_assert(offsetof(EFI_ACPI_IO_APIC_STRUCTURE, IoApicId) == 2, "IoApicId");
static_assert(offsetof(EFI_ACPI_IO_APIC_STRUCTURE, IoApicAddress) == 4, "IoApicAddress");
static_assert(offsetof(EFI_ACPI_IO_APIC_STRUCTURE, GlobalSystemInterruptBase) == 8, "GlobalSystemInterruptBase");

static_assert(sizeof(EFI_ACPI_IO_SAPIC_STRUCTURE) == 16, "I/O SAPIC");
static_assert(offsetof(EFI_ACPI_IO_SAPIC_STRUCTURE, IoApicId) == 2, "IoApicId");
static_assert(offsetof(EFI_ACPI_IO_SAPIC_STRUCTURE, GlobalSystemInterruptBase) == 4, "GlobalSystemInterruptBase");
static_assert(offsetof(EFI_ACPI_IO_SAPIC_STRUCTURE, IoSapicAddress) == 8, "IoSapicAddress");

// The fields add up to 4 + 4 + 2 = 10; natural alignment would pad the structure to 12 and
// misplace whatever follows it.
static_assert(sizeof(EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE) == 10, "interrupt source override");
static_assert(offsetof(EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE, Bus) == 2, "Bus");
static_assert(offsetof(EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE, Source) == 3, "Source");
static_assert(offsetof(EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE, GlobalSystemInterrupt) == 4, "GlobalSystemInterrupt");
static_assert(offsetof(EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE, Flags) == 8, "Flags");
