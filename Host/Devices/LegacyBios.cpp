#include <Host/Devices/LegacyBios.h>

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>

namespace host {
namespace {

EFI_STATUS EFIAPI Unsupported(EFI_LEGACY_BIOS_PROTOCOL *, ...) { return EFI_UNSUPPORTED; }

}  // namespace

LegacyBios::LegacyBios(uint8_t *SegmentMemory, size_t FreeBytes, Shadow SegmentAccess)
    : Segment(SegmentMemory), Free(FreeBytes < LegacySegmentSize ? FreeBytes : LegacySegmentSize), Access(SegmentAccess) {
  EFI_LEGACY_BIOS_PROTOCOL &P = Instance.Interface;
  P.Int86 = P.FarCall86 = P.CheckPciRom = P.InstallPciRom = P.LegacyBoot = Unsupported;
  P.UpdateKeyboardLedStatus = P.GetBbsInfo = P.ShadowAllLegacyOproms = P.PrepareToBootEfi = Unsupported;
  P.BootUnconventionalDevice = Unsupported;
  P.GetLegacyRegion = GetLegacyRegion;
  P.CopyLegacyRegion = CopyLegacyRegion;
  Instance.Self = this;
  Reset();
}

void LegacyBios::Reset() {
  if (!Unlock()) throw std::runtime_error("cannot make the legacy F-segment writable to clear it");
  std::memset(Segment, 0, LegacySegmentSize);
  Lock();
  Next = 0;
  HandedOut.clear();
}

bool LegacyBios::Unlock() {
  return Access == Shadow::Writable || mprotect(Segment, LegacySegmentSize, PROT_READ | PROT_WRITE) == 0;
}

// Failing to protect the segment again only loses the check; the copy itself was sound.
void LegacyBios::Lock() {
  if (Access == Shadow::WriteProtected) mprotect(Segment, LegacySegmentSize, PROT_READ);
}

// Region 0 means either block and bit 0 the F-segment; this board has no free space in the
// E-segment (bit 1 alone). Alignment 0 is taken as 1; others must be powers of two. Space comes
// from the free area only.
EFI_STATUS EFIAPI LegacyBios::GetLegacyRegion(EFI_LEGACY_BIOS_PROTOCOL *This, UINTN Size, UINTN Region,
                                              UINTN Alignment, VOID **Address) {
  LegacyBios &Self = OwnerOf<LegacyBios>(This);
  if (Address == nullptr || Size == 0 || (Region & ~UINTN{LEGACY_REGION_F0000 | LEGACY_REGION_E0000}) != 0)
    return EFI_INVALID_PARAMETER;
  if (Alignment == 0) Alignment = 1;
  if ((Alignment & (Alignment - 1)) != 0 || Alignment > LegacySegmentSize) return EFI_INVALID_PARAMETER;
  if (Region == LEGACY_REGION_E0000) return EFI_OUT_OF_RESOURCES;
  size_t Start = (Self.Next + Alignment - 1) & ~(Alignment - 1);
  if (Start > Self.Free || Size > Self.Free - Start) return EFI_OUT_OF_RESOURCES;
  Self.Next = Start + Size;
  Self.HandedOut.push_back({LegacySegmentBase + Start, Size});
  *Address = reinterpret_cast<VOID *>(LegacySegmentBase + Start);
  return EFI_SUCCESS;
}

// Only space handed out by GetLegacyRegion may be written, and only within one such block.
EFI_STATUS EFIAPI LegacyBios::CopyLegacyRegion(EFI_LEGACY_BIOS_PROTOCOL *This, UINTN Size, VOID *Address,
                                               VOID *Source) {
  LegacyBios &Self = OwnerOf<LegacyBios>(This);
  if (Source == nullptr) return EFI_INVALID_PARAMETER;
  uintptr_t To = reinterpret_cast<uintptr_t>(Address);
  for (const Block &B : Self.HandedOut) {
    if (To < B.Address || To - B.Address > B.Size || Size > B.Size - (To - B.Address)) continue;
    if (!Self.Unlock()) return EFI_DEVICE_ERROR;
    std::memmove(Self.Segment + (To - LegacySegmentBase), Source, Size);
    Self.Lock();
    return EFI_SUCCESS;
  }
  return EFI_ACCESS_DENIED;
}

}  // namespace host
