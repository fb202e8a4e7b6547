// The PE32+ loader on small hand-made images: a well-formed one runs relocated; each malformed
// one is refused with a line saying what is wrong, before anything of it runs; a fault in an
// image that is not a hardware accessor's names the image offset.
#include <PlatformTestSupport.h>
#include <TinyPeImage.h>

#include <Host/Core/LoadedImage.h>
#include <Host/Core/PeImage.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace host::test {
namespace {

using namespace testsupport;

// The process id in the name keeps test processes running side by side from overwriting each
// other's files. The stream is a temporary, so the file is closed before the path is returned. The
// caller removes the file.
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
  // Being away from the preferred base is what makes the entry call below meaningful: it returns
  // an address based on the actual load address, which unrelocated pointers would not give.
  EXPECT_NE(Image->Base(), kPreferredBase);
  EXPECT_EQ(Image->Accessors(), 0u);
  auto Entry = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Image->Entry());
  EXPECT_EQ(Entry(nullptr, nullptr), Image->Base() + kCodeRva);
}

// One way to spoil a good image: Break edits its fields before the bytes are built, Truncate then
// cuts the result, and Message is text the loader's error must contain.
struct Malformed {
  const char *Name;
  std::function<void(TinyImage &)> Break;
  size_t Truncate;  // file length to keep, 0 for all
  const char *Message;
};

// GoogleTest finds this by argument lookup and shows the case's name instead of the raw bytes of
// the struct.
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

  // The same bytes go through the whole driver start as well, which must fail without leaving a
  // loaded-image handle behind.
  Platform P;
  std::string Path = WriteImage(Bytes, GetParam().Name);
  EXPECT_EQ(P.StartDriver(Path), EFI_LOAD_ERROR);
  EXPECT_FALSE(P.DriverLoaded());
  EXPECT_EQ(P.HandleCount(gHostLoadedImageProtocolGuid), 0u);
  std::filesystem::remove(Path);
}

// In the relocation case the block's page address becomes 0x2FFC, so an entry with offset 0x10
// points to 0x300c, the address in the message. Its size of 12 is the 8-byte block header plus two
// 2-byte entries.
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
  // A device does answer at 0xFEC00000, so the access is fatal because of the code that makes it,
  // not because of its address. The platform is built inside the statement so that the fault
  // happens in the child process.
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
