// The PE32+ loader on small hand-made images: a well-formed one runs relocated; each malformed
// one is refused with a line saying what is wrong, before anything of it runs; a fault in an
// image that is not a hardware accessor's names the image offset.
#include <PlatformTestSupport.h>

#include <Host/Core/LoadedImage.h>
#include <Host/Core/PeCoff.h>
#include <Host/Core/PeImage.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace host::test {
namespace {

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

std::string WriteImage(const std::vector<uint8_t> &Bytes, const std::string &Name) {
  auto Path = std::filesystem::temp_directory_path() / ("pe-test-" + std::to_string(getpid()) + "-" + Name + ".efi");
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(Bytes.data()), Bytes.size());
  return Path.string();
}

TEST(PeImage, RunsAtItsLoadAddressBelow4GWithItsPointersRelocated) {
  TinyImage Tiny;
  std::string Error;
  std::unique_ptr<PeImage> Image = PeImage::Load(Tiny.Bytes(), Error);
  ASSERT_NE(Image, nullptr) << Error;
  EXPECT_LT(Image->Base() + Image->Size(), uint64_t{1} << 32);
  EXPECT_NE(Image->Base(), kPreferredBase);
  EXPECT_EQ(Image->Accessors(), 0u);
  auto Entry = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Image->Entry());
  EXPECT_EQ(Entry(nullptr, nullptr), Image->Base() + kCodeRva);
}

struct Malformed {
  const char *Name;
  std::function<void(TinyImage &)> Break;
  size_t Truncate;  // file length to keep, 0 for all
  const char *Message;
};

void PrintTo(const Malformed &M, std::ostream *Out) { *Out << M.Name; }

class MalformedImage : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedImage, IsRefusedWithAClearErrorAndNothingRuns) {
  TinyImage Tiny;
  GetParam().Break(Tiny);
  std::vector<uint8_t> Bytes = Tiny.Bytes();
  if (GetParam().Truncate != 0) Bytes.resize(GetParam().Truncate);
  std::string Error;
  EXPECT_EQ(PeImage::Load(Bytes, Error), nullptr);
  EXPECT_NE(Error.find(GetParam().Message), std::string::npos) << Error;

  Platform P;
  std::string Path = WriteImage(Bytes, GetParam().Name);
  EXPECT_EQ(P.StartDriver(Path), EFI_LOAD_ERROR);
  EXPECT_FALSE(P.DriverLoaded());
  EXPECT_EQ(P.HandleCount(gHostLoadedImageProtocolGuid), 0u);
  std::filesystem::remove(Path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedImage,
    ::testing::Values(
        Malformed{"TruncatedHeaders", [](TinyImage &) {}, 0x100, "truncated headers"},
        Malformed{"SectionPastTheFile", [](TinyImage &T) { T.Sections[1].SizeOfRawData = 0x1000; }, 0,
                  "section .data lies past the end of the file"},
        Malformed{"RelocationOutsideTheImage",
                  [](TinyImage &T) { T.Put(0x400, pe::RelocationBlock{0x2FFC, 12}); }, 0,
                  "relocation at 0x300c lies outside the image"},
        Malformed{"WrongMachine", [](TinyImage &T) { T.Coff.Machine = 0x14C; }, 0,
                  "machine type 0x14c is not x64"},
        Malformed{"Imports", [](TinyImage &T) { T.Optional.Directories[pe::kDirectoryImport] = {kDataRva, 20}; }, 0,
                  "imports from other modules"}),
    [](const ::testing::TestParamInfo<Malformed> &Info) { return std::string(Info.param.Name); });

TEST(PeImageDeathTest, AnAccessThatIsNoAccessorsIsReportedWithItsImageOffset) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TinyImage Tiny;
  Tiny.Optional.AddressOfEntryPoint = kStrayEntryRva;
  std::string Path = WriteImage(Tiny.Bytes(), "stray");
  EXPECT_DEATH(
      {
        Platform P;
        P.AddMmio(MmioHandler{0xFEC00000, 0x1000, [](uintptr_t, unsigned) { return 0u; }, nullptr});
        P.StartDriver(Path);
      },
      "faulted at image offset 0x1015 \\(address 0xfec00000\\): not a hardware accessor's access");
  std::filesystem::remove(Path);
}

}  // namespace
}  // namespace host::test
