/*
 * Turns the bytes of an EFI image file into a runnable mapping, or into one line of error text.
 * Load first has the headers parsed and the section layout checked against the file, and only then
 * maps memory, so the later copies rely on bounds already proved. It copies headers and sections,
 * applies relocations, finds the accessor block and patches it, all while the mapping is still
 * writable. Page protections come last. On a failure after mapping, the half-built PeImage is
 * destroyed and its memory goes with it.
 */
#include <Host/Core/PeImage.h>

#include <Host/Core/HardwareTraps.h>
#include <Host/Core/PeCoff.h>
#include <Host/Core/Violations.h>

#include <sys/mman.h>

#include <cstring>
#include <vector>

namespace host {
namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t k4G = uint64_t{1} << 32;
// Far above any driver; a larger SizeOfImage is taken for a corrupt header.
constexpr uint64_t kMaxImageSize = 64u << 20;

// Copies of the file's headers, so nothing here points into the caller's bytes. Sections keeps the
// order of the file.
struct Headers {
  pe::FileHeader File;
  pe::OptionalHeader64 Optional;
  std::vector<pe::SectionHeader> Sections;
};

template <typename T>
bool ReadAt(std::span<const uint8_t> File, uint64_t Offset, T &Out) {
  // Compares by subtraction once Offset is known to be inside the file; Offset + sizeof(T) could
  // wrap for a huge Offset. On failure Out keeps its old value.
  if (Offset > File.size() || File.size() - Offset < sizeof(T)) return false;
  std::memcpy(&Out, File.data() + Offset, sizeof(T));
  return true;
}

// The length is capped at eight because a full-length name has no terminator.
std::string SectionName(const pe::SectionHeader &S) { return std::string(S.Name, strnlen(S.Name, sizeof(S.Name))); }

// Each field is checked before a later step uses it as an offset or a count. On failure H may be
// partly filled and must not be used.
bool ParseHeaders(std::span<const uint8_t> File, Headers &H, std::string &Error) {
  uint16_t DosMagic = 0;
  uint32_t PeOffset = 0;
  uint32_t Signature = 0;
  // The comma form used throughout assigns the message to Error and then returns the value after
  // the comma.
  if (!ReadAt(File, 0, DosMagic) || DosMagic != pe::kDosMagic) return Error = "no MS-DOS header (MZ)", false;
  // PeOffset comes from the file and may be anything up to 0xFFFFFFFF; widening it before adding 4
  // keeps the sum from wrapping to a small offset.
  if (!ReadAt(File, pe::kDosPeOffsetField, PeOffset) || !ReadAt(File, PeOffset, Signature) ||
      !ReadAt(File, uint64_t{PeOffset} + 4, H.File))
    return Error = "truncated headers: the PE header lies past the end of the file", false;
  if (Signature != pe::kPeSignature) return Error = "no PE signature at " + Hex(PeOffset), false;
  if (H.File.Machine != pe::kMachineX64)
    return Error = "machine type " + Hex(H.File.Machine) + " is not x64 (" + Hex(pe::kMachineX64) + ")", false;
  // With PeOffset 0x80 the optional header starts at 0x80 + 4 + 20 = 0x98; if it is 240 bytes
  // long, the section table follows at 0x188.
  uint64_t OptionalAt = uint64_t{PeOffset} + 4 + sizeof(pe::FileHeader);
  constexpr size_t kFixedPart = offsetof(pe::OptionalHeader64, Directories);
  // The directories may be cut short, but the 112 bytes before them must be there, since the
  // checks below read them.
  if (H.File.SizeOfOptionalHeader < kFixedPart || OptionalAt + H.File.SizeOfOptionalHeader > File.size())
    return Error = "truncated headers: the optional header lies past the end of the file", false;
  H.Optional = {};
  // Takes the smaller size both ways: a short header leaves the tail of the zeroed struct alone,
  // and a long one does not overrun it.
  std::memcpy(&H.Optional, File.data() + OptionalAt,
              std::min<size_t>(H.File.SizeOfOptionalHeader, sizeof(pe::OptionalHeader64)));
  if (H.Optional.Magic != pe::kPe32PlusMagic) return Error = "not a PE32+ image (magic " + Hex(H.Optional.Magic) + ")", false;
  // Six directories, for example, need 112 + 6 * 8 = 160 bytes of optional header.
  if (H.Optional.NumberOfRvaAndSizes > pe::kDirectoryCount ||
      kFixedPart + H.Optional.NumberOfRvaAndSizes * sizeof(pe::DataDirectory) > H.File.SizeOfOptionalHeader)
    return Error = "the data directories do not fit the optional header", false;
  // Bytes copied past the declared count are not directories. Clearing them lets later code index
  // the import and relocation entries without looking at the count.
  for (size_t I = H.Optional.NumberOfRvaAndSizes; I < pe::kDirectoryCount; I++) H.Optional.Directories[I] = {};
  if (H.Optional.Subsystem < pe::kSubsystemEfiApplication || H.Optional.Subsystem > pe::kSubsystemEfiRuntimeDriver)
    return Error = "subsystem " + std::to_string(H.Optional.Subsystem) + " is not an EFI image", false;
  uint64_t SectionsAt = OptionalAt + H.File.SizeOfOptionalHeader;
  H.Sections.resize(H.File.NumberOfSections);
  for (size_t I = 0; I < H.Sections.size(); I++) {
    if (!ReadAt(File, SectionsAt + I * sizeof(pe::SectionHeader), H.Sections[I]))
      return Error = "truncated headers: the section table lies past the end of the file", false;
  }
  // Load copies SizeOfHeaders bytes from the file, so that count has to stay within it and take in
  // the whole section table.
  if (SectionsAt + H.Sections.size() * sizeof(pe::SectionHeader) > H.Optional.SizeOfHeaders ||
      H.Optional.SizeOfHeaders > File.size())
    return Error = "truncated headers: SizeOfHeaders does not cover the headers inside the file", false;
  return true;
}

// Page-aligned sections in ascending order, inside the image and the file, so each can be
// protected on its own and none overwrites another.
bool CheckLayout(std::span<const uint8_t> File, const Headers &H, std::string &Error) {
  const pe::OptionalHeader64 &O = H.Optional;
  if (O.SizeOfImage == 0 || O.SizeOfImage > kMaxImageSize)
    return Error = "SizeOfImage " + Hex(O.SizeOfImage) + " is not a plausible image size", false;
  // mprotect works on whole pages, so sections sharing a page could not have different
  // protections.
  if (O.SectionAlignment < kPage || O.SectionAlignment % kPage != 0)
    return Error = "section alignment " + Hex(O.SectionAlignment) + " is below a page", false;
  // End is the first address not yet taken. With headers of 0x400 bytes and a section at 0x1000
  // spanning 0x1800, it becomes 0x2800; a next section at 0x2000 is refused, one at 0x3000 passes.
  uint64_t End = O.SizeOfHeaders;
  for (const pe::SectionHeader &S : H.Sections) {
    std::string Name = "section " + SectionName(S);
    // The larger size counts, since VirtualSize may be zero or smaller than the raw data. The
    // entry check, the accessor search and the protection use the same span.
    uint64_t Span = std::max(S.VirtualSize, S.SizeOfRawData);
    if (S.VirtualAddress % kPage != 0 || S.VirtualAddress < End)
      return Error = Name + " at " + Hex(S.VirtualAddress) + " overlaps what precedes it or is not page-aligned", false;
    if (uint64_t{S.VirtualAddress} + Span > O.SizeOfImage)
      return Error = Name + " ends past SizeOfImage " + Hex(O.SizeOfImage), false;
    // PointerToRawData is looked at only when there is raw data to copy.
    if (S.SizeOfRawData != 0 && uint64_t{S.PointerToRawData} + S.SizeOfRawData > File.size())
      return Error = Name + " lies past the end of the file (" + Hex(uint64_t{S.PointerToRawData} + S.SizeOfRawData) +
                     " > " + Hex(File.size()) + ")", false;
    End = uint64_t{S.VirtualAddress} + Span;
  }
  bool EntryInCode = false;
  for (const pe::SectionHeader &S : H.Sections) {
    bool Code = (S.Characteristics & pe::kSectionExecute) != 0;
    // The first comparison keeps the unsigned subtraction in the second from wrapping. An entry
    // point of 0 always fails, because every section starts past the headers.
    if (Code && O.AddressOfEntryPoint >= S.VirtualAddress &&
        O.AddressOfEntryPoint - S.VirtualAddress < std::max(S.VirtualSize, S.SizeOfRawData))
      EntryInCode = true;
  }
  if (!EntryInCode) return Error = "the entry point " + Hex(O.AddressOfEntryPoint) + " is not in a code section", false;
  if (O.Directories[pe::kDirectoryImport].Size != 0)
    return Error = "the image imports from other modules; the platform provides none", false;
  return true;
}

// DIR64 fix-ups by the distance between the preferred base and Base; every target must lie
// inside the image.
bool Relocate(uint8_t *Image, const Headers &H, std::string &Error) {
  const pe::DataDirectory &Dir = H.Optional.Directories[pe::kDirectoryBaseRelocation];
  const uint64_t Size = H.Optional.SizeOfImage;
  if (Dir.Size == 0) return true;
  if (uint64_t{Dir.VirtualAddress} + Dir.Size > Size)
    return Error = "the base relocation directory lies outside the image", false;
  // Unsigned wrap-around makes a move downwards work too: from 0x180000000 to 0x41000000 Delta is
  // 0xFFFFFFFEC1000000, and adding it to 0x180001000 gives 0x41001000.
  uint64_t Delta = reinterpret_cast<uintptr_t>(Image) - H.Optional.ImageBase;
  uint64_t At = Dir.VirtualAddress;
  const uint64_t End = At + Dir.Size;
  while (At < End) {
    pe::RelocationBlock Block;
    if (End - At < sizeof(Block)) return Error = "a truncated base relocation block at " + Hex(At), false;
    // A local copy, so the block's bounds stay as checked even if a fix-up writes over these bytes
    // in the image.
    std::memcpy(&Block, Image + At, sizeof(Block));
    // A size under 8 could keep the loop from advancing, and an odd one would make the last entry
    // read past the block.
    if (Block.BlockSize < sizeof(Block) || Block.BlockSize > End - At || Block.BlockSize % 2 != 0)
      return Error = "a base relocation block at " + Hex(At) + " has size " + Hex(Block.BlockSize), false;
    for (uint64_t Entry = At + sizeof(Block); Entry < At + Block.BlockSize; Entry += 2) {
      uint16_t Word;
      std::memcpy(&Word, Image + Entry, sizeof(Word));
      uint16_t Type = Word >> 12;
      uint64_t Target = uint64_t{Block.PageRva} + (Word & 0xFFF);
      // Skipped before the range check, as a padding entry's target is never written.
      if (Type == pe::kRelocationAbsolute) continue;
      if (Type != pe::kRelocationDir64)
        return Error = "base relocation type " + std::to_string(Type) + " at " + Hex(Target) + " is not DIR64", false;
      if (Target + sizeof(uint64_t) > Size)
        return Error = "a relocation at " + Hex(Target) + " lies outside the image (size " + Hex(Size) + ")", false;
      uint64_t Value;
      // memcpy because a target need not be aligned to eight bytes.
      std::memcpy(&Value, Image + Target, sizeof(Value));
      Value += Delta;
      std::memcpy(Image + Target, &Value, sizeof(Value));
    }
    At += Block.BlockSize;
  }
  return true;
}

// The image's one accessor block, looked for in its code sections.
bool FindAccessorBlock(uint8_t *Image, const Headers &H, uintptr_t &Block, std::string &Error) {
  Block = 0;
  for (const pe::SectionHeader &S : H.Sections) {
    if ((S.Characteristics & pe::kSectionExecute) == 0) continue;
    std::span<const uint8_t> Code(Image + S.VirtualAddress, std::max(S.VirtualSize, S.SizeOfRawData));
    size_t Offset = FindAccessors(Code);
    if (Offset == kNoAccessors) continue;
    // Catches both a repeat within one section and a second hit in another section.
    if (Offset == kManyAccessors || Block != 0)
      return Error = "the hardware accessor block occurs more than once", false;
    Block = reinterpret_cast<uintptr_t>(Image) + S.VirtualAddress + Offset;
  }
  return true;
}

// An executable section becomes readable even without the read flag; a section with none of the
// three flags gets no access at all.
int Protection(uint32_t Characteristics) {
  int Prot = 0;
  if (Characteristics & pe::kSectionRead) Prot |= PROT_READ;
  if (Characteristics & pe::kSectionWrite) Prot |= PROT_WRITE;
  if (Characteristics & pe::kSectionExecute) Prot |= PROT_EXEC | PROT_READ;
  return Prot;
}

// 0x1001 becomes 0x2000, while 0 and 0x1000 stay as they are. This relies on kPage being a power
// of two.
uint64_t PageUp(uint64_t Value) { return (Value + kPage - 1) & ~(kPage - 1); }

}  // namespace

std::unique_ptr<PeImage> PeImage::Load(std::span<const uint8_t> File, std::string &Error) {
  Headers H;
  if (!ParseHeaders(File, H, Error) || !CheckLayout(File, H, Error)) return nullptr;
  std::unique_ptr<PeImage> Image(new PeImage);
  Image->Length = PageUp(H.Optional.SizeOfImage);
  // MAP_32BIT asks for a low address. Anonymous pages start out zero, which supplies the
  // uninitialized data without any write.
  void *Mapping = mmap(nullptr, Image->Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (Mapping == MAP_FAILED) return Error = "no memory below 4 GiB for the image", nullptr;
  // Stored before the next check, so that its failure return unmaps the memory through the
  // destructor.
  Image->Mapping = Mapping;
  if (Image->Base() + Image->Length > k4G) return Error = "the image could not be placed below 4 GiB", nullptr;
  auto *Bytes = static_cast<uint8_t *>(Mapping);
  std::memcpy(Bytes, File.data(), H.Optional.SizeOfHeaders);
  for (const pe::SectionHeader &S : H.Sections) {
    // With VirtualSize 0x123 and 0x200 raw bytes only 0x123 are copied; with VirtualSize 0x1800
    // all 0x200 are, and the rest stays zero. A VirtualSize of zero means the raw size decides.
    uint32_t Copy = S.VirtualSize == 0 ? S.SizeOfRawData : std::min(S.VirtualSize, S.SizeOfRawData);
    if ((S.Characteristics & pe::kSectionUninitializedData) == 0 && Copy != 0)
      std::memcpy(Bytes + S.VirtualAddress, File.data() + S.PointerToRawData, Copy);
  }
  // These steps and the trap patch write to or read from sections that may soon be read-only or
  // closed, so they must come before the mprotect calls.
  if (!Relocate(Bytes, H, Error) || !FindAccessorBlock(Bytes, H, Image->AccessorBlock, Error)) return nullptr;
  if (Image->AccessorBlock != 0) MakeCpuidTrap(reinterpret_cast<uint8_t *>(Image->AccessorBlock));
  Image->EntryRva = H.Optional.AddressOfEntryPoint;

  // Only what a section header names is reachable; the gaps between sections are not.
  mprotect(Bytes, Image->Length, PROT_NONE);
  // Cannot reach into the first section: it starts page-aligned at or after the end of the
  // headers.
  mprotect(Bytes, PageUp(H.Optional.SizeOfHeaders), PROT_READ);
  for (const pe::SectionHeader &S : H.Sections) {
    uint64_t Span = PageUp(std::max(S.VirtualSize, S.SizeOfRawData));
    if (Span != 0 && mprotect(Bytes + S.VirtualAddress, Span, Protection(S.Characteristics)) != 0)
      return Error = "cannot protect section " + SectionName(S), nullptr;
  }
  return Image;
}

// Addresses taken from Base, Entry or Accessors are dead from here on, so the image must outlive
// any code running in it.
PeImage::~PeImage() {
  if (Mapping != nullptr) munmap(Mapping, Length);
}

}  // namespace host
