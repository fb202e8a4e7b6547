// The Firmware Performance Data Table, and the runtime block its pointer records point into:
// the S3 Performance Table and the Firmware Basic Boot Performance Table, preceded by the
// addresses and the timer period that other firmware components read.
#pragma once

#include <Uefi/Acpi/AcpiHeader.h>

// Lays out firmware timing data in two parts: a small ACPI table of pointer records, and a
// separate block holding the measurements. A reader goes from the FPDT through a pointer record's
// TableAddress to the S3PT or FBPT, checks that table's signature and length, and then reads the
// record behind its header. Because the measurements lie outside the FPDT, they can change without
// touching its checksum.
#define EFI_ACPI_FPDT_SIGNATURE ACPI_SIGNATURE_32('F', 'P', 'D', 'T')
#define EFI_ACPI_S3PT_SIGNATURE ACPI_SIGNATURE_32('S', '3', 'P', 'T')
#define EFI_ACPI_FBPT_SIGNATURE ACPI_SIGNATURE_32('F', 'B', 'P', 'T')
#define EFI_ACPI_FPDT_REVISION 1

// Record types.
#define EFI_ACPI_FPDT_BOOT_POINTER_RECORD 0
// Type numbers are counted separately for the FPDT and for the tables it points to, so 0 means a
// boot pointer in one place and a resume record in the other.
#define EFI_ACPI_FPDT_S3_POINTER_RECORD 1
#define EFI_ACPI_S3_BASIC_RESUME_RECORD 0
#define EFI_ACPI_FIRMWARE_BASIC_BOOT_RECORD 2

#pragma pack(push, 1)
typedef struct {
  UINT16 Type;
  // Covers the whole record including this header, for instance 16 for a pointer record, so that a
  // reader can step over types it does not know.
  UINT8 Length;
  UINT8 Revision;
} EFI_ACPI_PERFORMANCE_RECORD_HEADER;

typedef struct {
  EFI_ACPI_PERFORMANCE_RECORD_HEADER Header;
  UINT32 Reserved;
  // Physical address of the S3PT or FBPT itself, not of the record inside it.
  UINT64 TableAddress;
} EFI_ACPI_PERFORMANCE_POINTER_RECORD;

typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  EFI_ACPI_PERFORMANCE_POINTER_RECORD S3Pointer;    // first, as operating systems expect
  EFI_ACPI_PERFORMANCE_POINTER_RECORD BootPointer;
} EFI_ACPI_FIRMWARE_PERFORMANCE_DATA_TABLE;

// Only a signature and a length, with no checksum to renew when a measurement is written.
typedef struct {
  UINT32 Signature;
  UINT32 Length;
} EFI_ACPI_PERFORMANCE_TABLE_HEADER;

typedef struct {
  EFI_ACPI_PERFORMANCE_RECORD_HEADER Header;
  // Counts the resumes behind AverageResume. Both durations in this record are in nanoseconds.
  UINT32 ResumeCount;
  UINT64 FullResume;
  UINT64 AverageResume;
} EFI_ACPI_S3_BASIC_RESUME_PERFORMANCE_RECORD;

typedef struct {
  EFI_ACPI_PERFORMANCE_TABLE_HEADER Header;
  EFI_ACPI_S3_BASIC_RESUME_PERFORMANCE_RECORD Resume;
} EFI_ACPI_S3_PERFORMANCE_TABLE;

typedef struct {
  EFI_ACPI_PERFORMANCE_RECORD_HEADER Header;
  UINT32 Reserved;
  // The times in this record are in nanoseconds, unlike TimerPeriod in the block below.
  UINT64 ResetEnd;
  UINT64 OsLoaderLoadImageStart;
  UINT64 OsLoaderStartImageStart;
  UINT64 ExitBootServicesEntry;
  UINT64 ExitBootServicesExit;
} EFI_ACPI_FIRMWARE_BASIC_BOOT_PERFORMANCE_RECORD;

typedef struct {
  EFI_ACPI_PERFORMANCE_TABLE_HEADER Header;
  EFI_ACPI_FIRMWARE_BASIC_BOOT_PERFORMANCE_RECORD Boot;
} EFI_ACPI_FIRMWARE_BASIC_BOOT_PERFORMANCE_TABLE;

// Keeps both measurement tables in one piece: 24 bytes of leading fields, 32 for the S3PT and 56
// for the FBPT make 112. Moving the first three fields would break the components that read them
// by offset.
typedef struct {
  UINT64 S3TableAddress;
  UINT64 BootTableAddress;
  // Dividing by 1,000,000 turns femtoseconds into nanoseconds; a reader must allow for zero before
  // using the period.
  UINT64 TimerPeriod;  // femtoseconds; 0 until known
  EFI_ACPI_S3_PERFORMANCE_TABLE S3Table;
  EFI_ACPI_FIRMWARE_BASIC_BOOT_PERFORMANCE_TABLE BootTable;
} FIRMWARE_PERFORMANCE_BLOCK;
#pragma pack(pop)

static_assert(sizeof(EFI_ACPI_PERFORMANCE_RECORD_HEADER) == 4, "record header");
static_assert(offsetof(EFI_ACPI_PERFORMANCE_RECORD_HEADER, Length) == 2, "Length");
static_assert(offsetof(EFI_ACPI_PERFORMANCE_RECORD_HEADER, Revision) == 3, "Revision");
static_assert(sizeof(EFI_ACPI_PERFORMANCE_POINTER_RECORD) == 16, "pointer record");
static_assert(offsetof(EFI_ACPI_PERFORMANCE_POINTER_RECORD, TableAddress) == 8, "TableAddress");
static_assert(sizeof(EFI_ACPI_FIRMWARE_PERFORMANCE_DATA_TABLE) == 68, "FPDT");
static_assert(offsetof(EFI_ACPI_FIRMWARE_PERFORMANCE_DATA_TABLE, S3Pointer) == 36, "S3 pointer record");
static_assert(offsetof(EFI_ACPI_FIRMWARE_PERFORMANCE_DATA_TABLE, BootPointer) == 52, "boot pointer record");

static_assert(sizeof(EFI_ACPI_S3_BASIC_RESUME_PERFORMANCE_RECORD) == 24, "S3 resume record");
static_assert(offsetof(EFI_ACPI_S3_BASIC_RESUME_PERFORMANCE_RECORD, ResumeCount) == 4, "ResumeCount");
static_assert(offsetof(EFI_ACPI_S3_BASIC_RESUME_PERFORMANCE_RECORD, FullResume) == 8, "FullResume");
static_assert(offsetof(EFI_ACPI_S3_BASIC_RESUME_PERFORMANCE_RECORD, AverageResume) == 16, "AverageResume");
static_assert(sizeof(EFI_ACPI_S3_PERFORMANCE_TABLE) == 32, "S3PT");
static_assert(sizeof(EFI_ACPI_FIRMWARE_BASIC_BOOT_PERFORMANCE_RECORD) == 48, "boot record");
static_assert(offsetof(EFI_ACPI_FIRMWARE_BASIC_BOOT_PERFORMANCE_RECORD, ResetEnd) == 8, "ResetEnd");
static_assert(offsetof(EFI_ACPI_FIRMWARE_BASIC_BOOT_PERFORMANCE_RECORD, ExitBootServicesExit) == 40, "ExitBootServicesExit");
static_assert(sizeof(EFI_ACPI_FIRMWARE_BASIC_BOOT_PERFORMANCE_TABLE) == 56, "FBPT");

static_assert(sizeof(FIRMWARE_PERFORMANCE_BLOCK) == 112, "performance block");
static_assert(offsetof(FIRMWARE_PERFORMANCE_BLOCK, BootTableAddress) == 8, "BootTableAddress");
static_assert(offsetof(FIRMWARE_PERFORMANCE_BLOCK, TimerPeriod) == 16, "TimerPeriod");
static_assert(offsetof(FIRMWARE_PERFORMANCE_BLOCK, S3Table) == 24, "S3PT");
// The record begins 8 bytes into its table, behind the signature and length: 24 + 8 = 32. The same
// step gives 56 + 8 = 64 for the boot record.
static_assert(offsetof(FIRMWARE_PERFORMANCE_BLOCK, S3Table.Resume) == 32, "S3 resume record");
static_assert(offsetof(FIRMWARE_PERFORMANCE_BLOCK, BootTable) == 56, "FBPT");
static_assert(offsetof(FIRMWARE_PERFORMANCE_BLOCK, BootTable.Boot) == 64, "boot record");
