// Firmware volumes, one file each, behind EFI_FIRMWARE_VOLUME2_PROTOCOL. The files are flash
// contents: they outlive power cycles, and each power-on installs their volumes again.
#pragma once

#include <Host/Core/Handles.h>
#include <Host/Core/Memory.h>
#include <Host/Platform.h>
#include <Uefi/Protocol/FirmwareVolume2.h>

#include <memory>
#include <vector>

namespace host {

class FirmwareVolumes {
 public:
  explicit FirmwareVolumes(Memory &Mem) : Mem(Mem) {}

  // Returns the new volume's protocol, for installing now.
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Add(const EFI_GUID &FileName, std::vector<FirmwareSection> Sections,
                                     EFI_FV_FILETYPE Type = EFI_FV_FILETYPE_FREEFORM);
  void InstallAll(HandleDatabase &Handles);

  EFI_STATUS ReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, VOID **Buffer,
                      UINTN *BufferSize, EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *FileAttributes,
                      UINT32 *AuthenticationStatus);
  EFI_STATUS ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                         EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer, UINTN *BufferSize,
                         UINT32 *AuthenticationStatus);

 private:
  struct Volume {
    EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol;
    EFI_GUID FileName;
    EFI_FV_FILETYPE Type;
    std::vector<FirmwareSection> Sections;
  };

  const Volume *FileIn(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid) const;
  EFI_STATUS Deliver(const std::vector<uint8_t> &Data, VOID **Buffer, UINTN *BufferSize, const char *Owner);

  Memory &Mem;
  std::vector<std::unique_ptr<Volume>> Volumes;
};

// The file image as a volume stores it: each section behind its common header, 4-byte aligned.
std::vector<uint8_t> FileImage(const std::vector<FirmwareSection> &Sections);

}  // namespace host
