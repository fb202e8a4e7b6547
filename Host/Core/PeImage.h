// A PE32+ EFI image mapped the way a firmware loader maps it: below 4 GiB, sections at their
// addresses, base relocations applied for where it landed, each section protected as its header
// says. A file that is not such an image is refused with one line saying why, and nothing of it
// runs. The image imports nothing: it reaches the platform only through the tables its entry
// point is handed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace host {

class PeImage {
 public:
  // nullptr, with Error set, when File is not an image this platform can run.
  static std::unique_ptr<PeImage> Load(std::span<const uint8_t> File, std::string &Error);
  ~PeImage();
  PeImage(const PeImage &) = delete;
  PeImage &operator=(const PeImage &) = delete;

  uintptr_t Base() const { return reinterpret_cast<uintptr_t>(Mapping); }
  size_t Size() const { return Length; }
  uintptr_t Entry() const { return Base() + EntryRva; }
  // The hardware accessor block in the mapped image (its CPUID already made to trap), or 0 when
  // the image makes no hardware access of its own.
  uintptr_t Accessors() const { return AccessorBlock; }

 private:
  PeImage() = default;

  void *Mapping = nullptr;
  size_t Length = 0;
  uint32_t EntryRva = 0;
  uintptr_t AccessorBlock = 0;
};

}  // namespace host
