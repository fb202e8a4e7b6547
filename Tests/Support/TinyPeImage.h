// A hand-made PE32+ image of two sections for the loader's and the dispatcher's tests: small
// enough to read byte by byte, and each header field at hand for a test to break.
#pragma once

#include <Host/Core/PeCoff.h>

#include <cstring>
#include <vector>

namespace testsupport {

namespace pe = host::pe;

constexpr uint64_t kPreferredBase = 0x140000000;
constexpr uint32_t kCodeRva = 0x1000;
constexpr uint32_t kDataRva = 0x2000;
constexpr uint32_t kPointerRva = 0x2010;  // a DIR64 fix-up target: the address of the code
constexpr uint32_t kStrayEntryRva = 0x1010;
constexpr uint32_t kStrayLoadRva = 0x1015;

// Headers, a code section and a data section holding the base relocations and the one 64-bit
// pointer they fix. The entry at kCodeRva returns that pointer; the one at kStrayEntryRva loads
// from the I/O APIC window with an instruction of its own.
struct TinyImage {
  std::vector<uint8_t> File = std::vector<uint8_t>(0x600);
  pe::FileHeader Coff{};
  pe::OptionalHeader64 Optional{};
  pe::SectionHeader Sections[2]{};

  TinyImage() {
    Coff.Machine = pe::kMachineX64;
    Coff.NumberOfSections = 2;
    Coff.SizeOfOptionalHeader = sizeof(pe::OptionalHeader64);
    Optional.Magic = pe::kPe32PlusMagic;
    Optional.AddressOfEntryPoint = kCodeRva;
    Optional.ImageBase = kPreferredBase;
    Optional.SectionAlignment = 0x1000;
    Optional.FileAlignment = 0x200;
    Optional.SizeOfImage = 0x3000;
    Optional.SizeOfHeaders = 0x200;
    Optional.Subsystem = 11;
    Optional.NumberOfRvaAndSizes = pe::kDirectoryCount;
    Optional.Directories[pe::kDirectoryBaseRelocation] = {kDataRva, 12};
    Sections[0] = {{'.', 't', 'e', 'x', 't'}, 0x100, kCodeRva, 0x200, 0x200, 0, 0, 0, 0,
                   pe::kSectionExecute | pe::kSectionRead};
    Sections[1] = {{'.', 'd', 'a', 't', 'a'}, 0x100, kDataRva, 0x200, 0x400, 0, 0, 0, 0,
                   pe::kSectionRead | pe::kSectionWrite};
    // mov rax, [rip + (kPointerRva - (kCodeRva + 7))]; ret
    const uint8_t Entry[] = {0x48, 0x8B, 0x05, 0x09, 0x10, 0x00, 0x00, 0xC3};
    // mov eax, 0xFEC00000; mov eax, [rax]; ret
    const uint8_t Stray[] = {0xB8, 0x00, 0x00, 0xC0, 0xFE, 0x8B, 0x00, 0xC3};
    std::memcpy(&File[0x200], Entry, sizeof(Entry));
    std::memcpy(&File[0x200 + kStrayEntryRva - kCodeRva], Stray, sizeof(Stray));
    const pe::RelocationBlock Block{kDataRva, 12};
    const uint16_t Fixes[2] = {static_cast<uint16_t>(pe::kRelocationDir64 << 12 | (kPointerRva - kDataRva)), 0};
    Put(0x400, Block);
    Put(0x408, Fixes);
    Put(0x400 + kPointerRva - kDataRva, kPreferredBase + kCodeRva);
  }

  template <typename T>
  void Put(size_t Offset, const T &Value) {
    std::memcpy(&File[Offset], &Value, sizeof(Value));
  }

  std::vector<uint8_t> Bytes() {
    File[0] = 'M', File[1] = 'Z';
    Put(pe::kDosPeOffsetField, uint32_t{0x40});
    Put(0x40, pe::kPeSignature);
    Put(0x44, Coff);
    Put(0x44 + sizeof(Coff), Optional);
    Put(0x44 + sizeof(Coff) + sizeof(Optional), Sections);
    return File;
  }
};

}  // namespace testsupport
