// The PE32+ layouts a loader reads: the MS-DOS stub's pointer to the PE header, the COFF file
// header, the PE32+ optional header with its data directories, section headers and base
// relocation blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::pe {

// Multi-byte constants hold the value that a little-endian load gives, so code compares them
// without swapping: the file bytes 4D 5A read into a uint16_t yield 0x5A4D.
constexpr uint16_t kDosMagic = 0x5A4D;  // "MZ"
constexpr size_t kDosPeOffsetField = 0x3C;
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kPe32PlusMagic = 0x20B;
// ParseHeaders uses these two as the ends of a range, so the boot-service driver subsystem, 11,
// passes as well though it has no constant here.
constexpr uint16_t kSubsystemEfiApplication = 10;
constexpr uint16_t kSubsystemEfiRuntimeDriver = 12;

// Indices into OptionalHeader64::Directories, not byte offsets.
constexpr size_t kDirectoryImport = 1;
constexpr size_t kDirectoryBaseRelocation = 5;
constexpr size_t kDirectoryCount = 16;

constexpr uint32_t kSectionUninitializedData = 0x00000080;
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionRead = 0x40000000;
constexpr uint32_t kSectionWrite = 0x80000000;

constexpr uint16_t kRelocationAbsolute = 0;  // padding to a 32-bit boundary
// The target is a full 64-bit address. An entry word of 0xA123 splits into type 10 and page offset
// 0x123.
constexpr uint16_t kRelocationDir64 = 10;

#pragma pack(push, 1)
// Packed to one byte, so the structs can be copied straight from any file offset. The four-byte PE
// signature comes before this header and is not part of it.
struct FileHeader {
  uint16_t Machine;
  uint16_t NumberOfSections;
  uint32_t TimeDateStamp;
  uint32_t PointerToSymbolTable;
  uint32_t NumberOfSymbols;
  // Where the section table starts follows from this field, not from sizeof(OptionalHeader64),
  // because a file may carry fewer than 16 directories.
  uint16_t SizeOfOptionalHeader;
  uint16_t Characteristics;
};
static_assert(sizeof(FileHeader) == 20, "COFF file header");
static_assert(offsetof(FileHeader, SizeOfOptionalHeader) == 16, "SizeOfOptionalHeader");

struct DataDirectory {
  uint32_t VirtualAddress;
  uint32_t Size;
};
static_assert(sizeof(DataDirectory) == 8, "data directory");

// 112 fixed bytes plus 16 directories of 8 bytes make 240.
struct OptionalHeader64 {
  uint16_t Magic;
  uint8_t MajorLinkerVersion;
  uint8_t MinorLinkerVersion;
  uint32_t SizeOfCode;
  uint32_t SizeOfInitializedData;
  uint32_t SizeOfUninitializedData;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  uint64_t ImageBase;
  uint32_t SectionAlignment;
  uint32_t FileAlignment;
  uint16_t MajorOperatingSystemVersion;
  uint16_t MinorOperatingSystemVersion;
  uint16_t MajorImageVersion;
  uint16_t MinorImageVersion;
  uint16_t MajorSubsystemVersion;
  uint16_t MinorSubsystemVersion;
  uint32_t Win32VersionValue;
  uint32_t SizeOfImage;
  uint32_t SizeOfHeaders;
  uint32_t CheckSum;
  uint16_t Subsystem;
  uint16_t DllCharacteristics;
  uint64_t SizeOfStackReserve;
  uint64_t SizeOfStackCommit;
  uint64_t SizeOfHeapReserve;
  uint64_t SizeOfHeapCommit;
  uint32_t LoaderFlags;
  // The file may declare fewer entries than the array has; the rest mean nothing until the parser
  // zeroes them.
  uint32_t NumberOfRvaAndSizes;
  DataDirectory Directories[kDirectoryCount];
};
static_assert(offsetof(OptionalHeader64, AddressOfEntryPoint) == 16, "AddressOfEntryPoint");
static_assert(offsetof(OptionalHeader64, ImageBase) == 24, "ImageBase");
static_assert(offsetof(OptionalHeader64, SizeOfImage) == 56, "SizeOfImage");
static_assert(offsetof(OptionalHeader64, Subsystem) == 68, "Subsystem");
static_assert(offsetof(OptionalHeader64, NumberOfRvaAndSizes) == 108, "NumberOfRvaAndSizes");
static_assert(offsetof(OptionalHeader64, Directories) == 112, "data directories");
static_assert(sizeof(OptionalHeader64) == 240, "PE32+ optional header");

struct SectionHeader {
  // Padded with zeros, but without a terminator when the name fills all eight bytes.
  char Name[8];
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t PointerToRelocations;
  uint32_t PointerToLinenumbers;
  uint16_t NumberOfRelocations;
  uint16_t NumberOfLinenumbers;
  uint32_t Characteristics;
};
static_assert(sizeof(SectionHeader) == 40, "section header");
static_assert(offsetof(SectionHeader, PointerToRawData) == 20, "PointerToRawData");
static_assert(offsetof(SectionHeader, Characteristics) == 36, "section characteristics");

// Each block covers one 4 KiB page; 16-bit entries follow, the type in the top four bits.
struct RelocationBlock {
  uint32_t PageRva;
  // Counts this header too: a size of 12 is 8 header bytes and two 16-bit entries.
  uint32_t BlockSize;
};
static_assert(sizeof(RelocationBlock) == 8, "base relocation block");
#pragma pack(pop)

}  // namespace host::pe
