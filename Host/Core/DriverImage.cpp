// A private copy of the driver module per load: glibc shares one copy of a path among dlopen
// calls and may keep it resident after dlclose (unique symbols of inline variables pin it), so
// only a file of its own guarantees that the module's globals start from zero. A PE32+ image is
// mapped afresh at every load instead, so its globals start from the file's bytes.
#include <Host/Board/InputFile.h>
#include <Host/Core/HardwareTraps.h>
#include <Host/Core/PeImage.h>
#include <Host/Core/State.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace host {
namespace {

std::atomic<unsigned> gCopies;
constexpr char kPeMagic[] = {'M', 'Z'};

std::string PrivateCopy(const std::string &Path, std::string &Error) {
  namespace fs = std::filesystem;
  std::error_code Failure;
  fs::path Copy = fs::temp_directory_path(Failure) /
                  ("host-driver-" + std::to_string(getpid()) + "-" + std::to_string(gCopies++) + ".so");
  if (!Failure) fs::copy_file(Path, Copy, fs::copy_options::overwrite_existing, Failure);
  if (Failure) {
    Error = "cannot copy " + Path + ": " + Failure.message();
    return {};
  }
  return Copy.string();
}

struct ModuleExtent {
  uintptr_t Base;
  uint64_t Size;
};

// The loaded module that contains Address: its load base and the span of its segments.
ModuleExtent ExtentOf(void *Address) {
  Dl_info Info{};
  ModuleExtent Extent{0, 0};
  if (Address == nullptr || dladdr(Address, &Info) == 0) return Extent;
  Extent.Base = reinterpret_cast<uintptr_t>(Info.dli_fbase);
  dl_iterate_phdr(
      [](dl_phdr_info *Module, size_t, void *Data) {
        auto *E = static_cast<ModuleExtent *>(Data);
        uintptr_t Start = ~uintptr_t{0};
        uintptr_t End = 0;
        for (int I = 0; I < Module->dlpi_phnum; I++) {
          const auto &H = Module->dlpi_phdr[I];
          if (H.p_type != PT_LOAD) continue;
          uintptr_t From = Module->dlpi_addr + H.p_vaddr;
          if (From < Start) Start = From;
          if (From + H.p_memsz > End) End = From + H.p_memsz;
        }
        if (Start != E->Base) return 0;
        E->Size = End - Start;
        return 1;
      },
      &Extent);
  return Extent;
}

}  // namespace

DriverImage::DriverImage(const std::string &Path, Platform &Owner) {
  char Magic[sizeof(kPeMagic)] = {};
  std::ifstream(Path, std::ios::binary).read(Magic, sizeof(Magic));
  if (!std::equal(std::begin(kPeMagic), std::end(kPeMagic), Magic)) {
    LoadModule(Path, Owner);
    return;
  }
  std::vector<uint8_t> File;
  if (ReadInputFile(Path, kMaxImageFileSize, File, LoadError))
    LoadPe(std::filesystem::path(Path).filename().string(), File, Owner);
}

DriverImage::DriverImage(const std::string &Name, std::span<const uint8_t> PeFile, Platform &Owner) {
  LoadPe(Name, PeFile, Owner);
}

void DriverImage::LoadModule(const std::string &Path, Platform &Owner) {
  CopyPath = PrivateCopy(Path, LoadError);
  if (CopyPath.empty()) return;
  Handle = dlopen(CopyPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (Handle == nullptr) {
    const char *Why = dlerror();
    LoadError = Why != nullptr ? Why : "dlopen failed";
    return;
  }
  auto Bind = Symbol<HAL_HOST_BIND>(HAL_HOST_BIND_SYMBOL);
  if (Bind == nullptr) {
    LoadError = Path + " has no " HAL_HOST_BIND_SYMBOL;
    dlclose(Handle);
    Handle = nullptr;
    return;
  }
  Bind(Owner.S->Hw.Binding());
}

void DriverImage::LoadPe(const std::string &Name, std::span<const uint8_t> File, Platform &Owner) {
  std::string Why;
  std::unique_ptr<PeImage> Mapped = PeImage::Load(File, Why);
  if (Mapped != nullptr &&
      !RegisterTrappedImage(Mapped->Base(), Mapped->Size(), Mapped->Accessors(), Owner.S->Hw, Name, Why))
    Mapped.reset();
  if (Mapped == nullptr) {
    LoadError = Why;
    return;
  }
  Pe = std::move(Mapped);
}

DriverImage::~DriverImage() {
  if (Pe != nullptr) UnregisterTrappedImage(Pe->Base());
  if (Handle != nullptr) dlclose(Handle);
  if (!CopyPath.empty()) {
    std::error_code Ignored;
    std::filesystem::remove(CopyPath, Ignored);
  }
}

void *DriverImage::Symbol(const char *Name) const { return Handle == nullptr ? nullptr : dlsym(Handle, Name); }

EFI_IMAGE_ENTRY_POINT DriverImage::Entry() const {
  if (Pe != nullptr) return reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Pe->Entry());
  return Symbol<EFI_IMAGE_ENTRY_POINT>("_ModuleEntryPoint");
}

uintptr_t DriverImage::Base() const {
  return Pe != nullptr ? Pe->Base() : ExtentOf(reinterpret_cast<void *>(Entry())).Base;
}

uint64_t DriverImage::Size() const {
  return Pe != nullptr ? Pe->Size() : ExtentOf(reinterpret_cast<void *>(Entry())).Size;
}

}  // namespace host
