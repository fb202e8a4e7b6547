/*
 * Serves stored sections through the firmware volume protocol. Add builds a volume with its own
 * protocol structure, and InstallAll publishes each structure on a new handle. A driver's call
 * enters a static Fv function, which reaches the object through gVolumes; the two read functions
 * first ask the fault injector whether to fail. ReadFile and ReadSection then find the volume by
 * the address of its protocol structure and hand the bytes to Deliver, which applies the
 * protocol's buffer rules.
 */
#include <Host/Core/FirmwareVolumes.h>

#include <Host/Core/State.h>

#include <Uefi/Guids.h>

#include <cstring>

namespace host {
namespace {

constexpr uint8_t kSectionAll = 0x00;  // matches a section of any type

}  // namespace

// Builds the sections back to back in the layout of a file body, without a file header. Alignment
// is relative to the start of the image, and no padding follows the last section.
std::vector<uint8_t> FileImage(const std::vector<FirmwareSection> &Sections) {
  std::vector<uint8_t> Image;
  for (const FirmwareSection &S : Sections) {
    // Zero-pads the previous section to a 4-byte boundary: 5 data bytes make a section of 9, so
    // the next one starts at 12.
    Image.resize((Image.size() + 3) & ~size_t{3});
    size_t Size = S.Data.size() + 4;
    // A size of 0xFFFFFF is the marker for an extended header, so it cannot be stored as a plain
    // size. Data of 0xFFFFFA bytes still fits as 0xFFFFFE; one byte more switches to the 8-byte
    // header and a total of 0x1000003.
    bool Extended = Size >= 0xFFFFFF;
    if (Extended) Size += 4;
    uint32_t Small = Extended ? 0xFFFFFFu : static_cast<uint32_t>(Size);
    const uint8_t Header[4] = {uint8_t(Small), uint8_t(Small >> 8), uint8_t(Small >> 16), S.Type};
    Image.insert(Image.end(), Header, Header + 4);
    if (Extended) {
      const uint32_t Big = static_cast<uint32_t>(Size);
      // The 32-bit length follows the type byte and counts both header parts as well as the data.
      const uint8_t Length[4] = {uint8_t(Big), uint8_t(Big >> 8), uint8_t(Big >> 16), uint8_t(Big >> 24)};
      Image.insert(Image.end(), Length, Length + 4);
    }
    Image.insert(Image.end(), S.Data.begin(), S.Data.end());
  }
  return Image;
}

namespace {

// Set by both Add and InstallAll, so the object that last ran either one serves the calls.
FirmwareVolumes *gVolumes;  // the services below carry only This

EFI_STATUS EFIAPI FvUnsupportedAttributes(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *, EFI_FV_ATTRIBUTES *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FvReadFile(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, CONST EFI_GUID *NameGuid, VOID **Buffer,
                             UINTN *BufferSize, EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *FileAttributes,
                             UINT32 *AuthenticationStatus) {
  // Whole-file reads and section reads share the ReadSection counter, so an armed failure can hit
  // either. The call is counted before its arguments are checked.
  if (EFI_STATUS Injected = Active().Injected.Hit(Service::ReadSection); EFI_ERROR(Injected)) return Injected;
  return gVolumes->ReadFile(This, NameGuid, Buffer, BufferSize, FoundType, FileAttributes, AuthenticationStatus);
}
EFI_STATUS EFIAPI FvReadSection(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, CONST EFI_GUID *NameGuid,
                                EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                UINTN *BufferSize, UINT32 *AuthenticationStatus) {
  if (EFI_STATUS Injected = Active().Injected.Hit(Service::ReadSection); EFI_ERROR(Injected)) return Injected;
  return gVolumes->ReadSection(This, NameGuid, SectionType, SectionInstance, Buffer, BufferSize, AuthenticationStatus);
}
EFI_STATUS EFIAPI FvWriteFile(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *, UINT32, EFI_FV_WRITE_POLICY,
                              EFI_FV_WRITE_FILE_DATA *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FvGetNextFile(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *, VOID *, EFI_FV_FILETYPE *, EFI_GUID *,
                                EFI_FV_FILE_ATTRIBUTES *, UINTN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FvGetInfo(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *, CONST EFI_GUID *, UINTN *, VOID *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FvSetInfo(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *, CONST EFI_GUID *, UINTN, CONST VOID *) {
  return EFI_UNSUPPORTED;
}

}  // namespace

// Only stores the volume; the caller or a later InstallAll puts it on a handle.
EFI_FIRMWARE_VOLUME2_PROTOCOL *FirmwareVolumes::Add(const EFI_GUID &FileName, std::vector<FirmwareSection> Sections,
                                                    EFI_FV_FILETYPE Type) {
  gVolumes = this;
  auto V = std::make_unique<Volume>();
  // Filled by position, so the order must match the protocol's declaration. The first entry serves
  // both getting and setting the volume attributes.
  V->Protocol = EFI_FIRMWARE_VOLUME2_PROTOCOL{FvUnsupportedAttributes, FvUnsupportedAttributes, FvReadFile,
                                              FvReadSection, FvWriteFile, FvGetNextFile, sizeof(UINTN), nullptr,
                                              FvGetInfo, FvSetInfo};
  V->FileName = FileName;
  V->Type = Type;
  V->Sections = std::move(Sections);
  Volumes.push_back(std::move(V));
  // The volume is owned through a unique_ptr, so this address stays valid when the vector grows.
  // FileIn depends on that, as the address is the volume's identity.
  return &Volumes.back()->Protocol;
}

void FirmwareVolumes::InstallAll(HandleDatabase &Handles) {
  gVolumes = this;
  for (const auto &V : Volumes) {
    // Reset for each volume, so that Install creates a new handle; reusing one would be refused,
    // as a handle carries a protocol only once.
    EFI_HANDLE Handle = nullptr;
    Handles.Install(&Handle, &gEfiFirmwareVolume2ProtocolGuid, EFI_NATIVE_INTERFACE, &V->Protocol);
  }
}

// Returns null both for an unknown protocol pointer and for a name other than the volume's single
// file; callers answer EFI_NOT_FOUND to either. NameGuid must not be null.
const FirmwareVolumes::Volume *FirmwareVolumes::FileIn(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                       const EFI_GUID *NameGuid) const {
  for (const auto &V : Volumes) {
    if (&V->Protocol == This) return CompareGuid(&V->FileName, NameGuid) ? V.get() : nullptr;
  }
  return nullptr;
}

// With *Buffer NULL the data goes into fresh pool that the caller frees; a caller's buffer that
// is too small gets the first *BufferSize bytes. *BufferSize ends as the full size either way.
EFI_STATUS FirmwareVolumes::Deliver(const std::vector<uint8_t> &Data, VOID **Buffer, UINTN *BufferSize,
                                    const char *Owner) {
  EFI_STATUS Status = EFI_SUCCESS;
  size_t Copy = Data.size();
  if (*Buffer == nullptr) {
    Status = Mem.AllocatePool(EfiBootServicesData, Data.size(), Buffer, Owner);
    // On this path *BufferSize keeps the caller's value.
    if (EFI_ERROR(Status)) return Status;
  } else if (*BufferSize < Data.size()) {
    // A warning, not an error under EFI_ERROR: with 10 bytes of data and room for 4, the caller
    // gets 4 bytes and *BufferSize becomes 10.
    Status = EFI_WARN_BUFFER_TOO_SMALL;
    Copy = *BufferSize;
  }
  std::memcpy(*Buffer, Data.data(), Copy);
  *BufferSize = Data.size();
  return Status;
}

EFI_STATUS FirmwareVolumes::ReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                     VOID **Buffer, UINTN *BufferSize, EFI_FV_FILETYPE *FoundType,
                                     EFI_FV_FILE_ATTRIBUTES *FileAttributes, UINT32 *AuthenticationStatus) {
  if (NameGuid == nullptr || BufferSize == nullptr || FoundType == nullptr || FileAttributes == nullptr ||
      AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const Volume *V = FileIn(This, NameGuid);
  if (V == nullptr) return EFI_NOT_FOUND;
  // The image is rebuilt on each read, so its size includes section headers and padding, not just
  // the data.
  std::vector<uint8_t> Image = FileImage(V->Sections);
  *FoundType = V->Type;
  *FileAttributes = 0;
  *AuthenticationStatus = 0;
  // Buffer itself being null differs from *Buffer being null, which asks Deliver to allocate.
  if (Buffer == nullptr) {  // only the size and type are asked for
    *BufferSize = Image.size();
    return EFI_SUCCESS;
  }
  return Deliver(Image, Buffer, BufferSize, "ReadFile");
}

EFI_STATUS FirmwareVolumes::ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                        EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                        UINTN *BufferSize, UINT32 *AuthenticationStatus) {
  if (NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr || AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const Volume *V = FileIn(This, NameGuid);
  if (V == nullptr) return EFI_NOT_FOUND;
  for (const FirmwareSection &S : V->Sections) {
    if (SectionType != kSectionAll && S.Type != SectionType) continue;
    // Counts down over matching sections only, from zero. For types A, B, A, asking for type A
    // with instance 1 skips the first A, passes over B and returns the last.
    if (SectionInstance-- != 0) continue;
    *AuthenticationStatus = 0;
    return Deliver(S.Data, Buffer, BufferSize, "ReadSection");
  }
  return EFI_NOT_FOUND;
}

}  // namespace host
