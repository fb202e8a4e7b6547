// A private copy of the driver module per load: glibc shares one copy of a path among dlopen
// calls and may keep it resident after dlclose (unique symbols of inline variables pin it), so
// only a file of its own guarantees that the module's globals start from zero.
#include <Host/Core/State.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace host {
namespace {

std::atomic<unsigned> gCopies;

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

}  // namespace

DriverImage::DriverImage(const std::string &Path, Platform &Owner) {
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

DriverImage::~DriverImage() {
  if (Handle != nullptr) dlclose(Handle);
  if (!CopyPath.empty()) {
    std::error_code Ignored;
    std::filesystem::remove(CopyPath, Ignored);
  }
}

void *DriverImage::Symbol(const char *Name) const { return Handle == nullptr ? nullptr : dlsym(Handle, Name); }

}  // namespace host
