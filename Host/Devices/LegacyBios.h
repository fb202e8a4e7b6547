// EFI_LEGACY_BIOS_PROTOCOL over the 64 KiB F-segment at 0xF0000: GetLegacyRegion hands out
// space from the free area at the segment's start, CopyLegacyRegion fills it. The other services
// belong to a compatibility module this platform does not have; its code would fill the rest of
// the segment. As on real shadow RAM, the segment can be kept read-only but for the copy itself,
// so that any other write to it faults.
#pragma once

#include <Host/Devices/ProtocolInstance.h>
#include <Host/Platform.h>

#include <Uefi/Guids.h>
#include <Uefi/Protocol/LegacyBios.h>

namespace host {

constexpr uintptr_t LegacySegmentBase = 0xF0000;
constexpr size_t LegacySegmentSize = 0x10000;

class LegacyBios {
 public:
  enum class Shadow { Writable, WriteProtected };
  // Segment is the F-segment's memory, mapped at LegacySegmentBase; WriteProtected needs it to be
  // whole pages of its own mapping. FreeBytes (at most the segment) may be handed out.
  explicit LegacyBios(uint8_t *Segment, size_t FreeBytes = LegacySegmentSize, Shadow Access = Shadow::Writable);
  LegacyBios(const LegacyBios &) = delete;
  LegacyBios &operator=(const LegacyBios &) = delete;

  EFI_LEGACY_BIOS_PROTOCOL *Protocol() { return &Instance.Interface; }
  void Install(Platform &P) { P.InstallProtocol(gEfiLegacyBiosProtocolGuid, Protocol()); }
  void Reset();  // power-on: the segment zeroed, nothing handed out

  struct Block {
    uintptr_t Address;
    size_t Size;
  };
  const std::vector<Block> &Blocks() const { return HandedOut; }
  size_t FreeArea() const { return Free; }

 private:
  static EFI_STATUS EFIAPI GetLegacyRegion(EFI_LEGACY_BIOS_PROTOCOL *This, UINTN Size, UINTN Region,
                                           UINTN Alignment, VOID **Address);
  static EFI_STATUS EFIAPI CopyLegacyRegion(EFI_LEGACY_BIOS_PROTOCOL *This, UINTN Size, VOID *Address,
                                            VOID *Source);

  bool Unlock();
  void Lock();

  ProtocolInstance<EFI_LEGACY_BIOS_PROTOCOL, LegacyBios> Instance;
  uint8_t *Segment;
  size_t Free;
  Shadow Access;
  size_t Next = 0;  // first free byte, from the segment's start
  std::vector<Block> HandedOut;
};

}  // namespace host
