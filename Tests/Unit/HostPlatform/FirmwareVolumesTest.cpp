/*
 * Reads a small firmware file back through the firmware volume protocol that the platform
 * publishes. AddFirmwareId stores three sections, and the tests fetch them with ReadSection, which
 * picks a section by type and by its instance among sections of that type, or with ReadFile, which
 * returns them as one stream. A null buffer makes the service allocate pool that the caller frees,
 * while a caller's own buffer is filled only up to its size.
 */
#include <PlatformTestSupport.h>

#include <Uefi/Guids.h>
#include <Uefi/Protocol/FirmwareVolume2.h>

namespace host::test {
namespace {

EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume(Platform &P) {
  return static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(P.FindProtocol(gEfiFirmwareVolume2ProtocolGuid));
}

// Two raw sections stand around one of another type, so instance 1 of the raw type is {9, 10}
// although it is the third section in the file.
void AddFirmwareId(Platform &P) {
  P.AddFirmwareFile(gFirmwareIdFileGuid, {{EFI_SECTION_RAW, {1, 2, 3}},
                                          {EFI_SECTION_FREEFORM_SUBTYPE_GUID, {4, 5, 6, 7, 8}},
                                          {EFI_SECTION_RAW, {9, 10}}});
}

TEST(PlatformFirmwareVolumes, ReadSectionAllocatesPoolTheCallerFrees) {
  Platform P;
  AddFirmwareId(P);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = Volume(P);
  ASSERT_NE(Fv, nullptr);
  MemorySnapshot Mark = P.SnapshotMemory();
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  // Starts at one so that the zero expected below must have been written by the call.
  UINT32 Auth = 1;
  ASSERT_EQ(Fv->ReadSection(Fv, &gFirmwareIdFileGuid, EFI_SECTION_RAW, 1, &Buffer, &Size, &Auth), EFI_SUCCESS);
  ASSERT_EQ(Size, 2u);
  EXPECT_EQ(static_cast<uint8_t *>(Buffer)[1], 10);
  EXPECT_EQ(Auth, 0u);
  auto Block = P.FindBlock(Buffer);
  ASSERT_TRUE(Block.has_value());
  EXPECT_EQ(Block->Owner, "ReadSection");
  EXPECT_EQ(Block->Type, EfiBootServicesData);
  EXPECT_EQ(P.BootServices()->FreePool(Buffer), EFI_SUCCESS);
  EXPECT_TRUE(P.LeaksSince(Mark).empty());

  Buffer = nullptr;
  // Instances count from zero, so number 2 would be a third raw section. The next call names a
  // file that is not in the volume; both leave Buffer null.
  EXPECT_EQ(Fv->ReadSection(Fv, &gFirmwareIdFileGuid, EFI_SECTION_RAW, 2, &Buffer, &Size, &Auth), EFI_NOT_FOUND);
  EXPECT_EQ(Fv->ReadSection(Fv, &gFirmwareIdGuid, EFI_SECTION_RAW, 0, &Buffer, &Size, &Auth), EFI_NOT_FOUND);
  EXPECT_EQ(Buffer, nullptr);
  // Makes the next allocation fail, which is the one for the returned copy.
  P.FailAllocation(1);
  EXPECT_EQ(Fv->ReadSection(Fv, &gFirmwareIdFileGuid, EFI_SECTION_RAW, 0, &Buffer, &Size, &Auth), EFI_OUT_OF_RESOURCES);

  P.PowerCycle();
  // The volume is there again after the cycle, and only once.
  EXPECT_EQ(P.HandleCount(gEfiFirmwareVolume2ProtocolGuid), 1u);
}

TEST(PlatformFirmwareVolumes, ACallerBufferTooSmallGetsTruncatedData) {
  Platform P;
  AddFirmwareId(P);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = Volume(P);
  // The last byte is a guard: Size offers only two bytes, so a longer copy would overwrite 0xEE.
  uint8_t Data[3] = {0, 0, 0xEE};
  VOID *Buffer = Data;
  UINTN Size = 2;
  UINT32 Auth = 0;
  EXPECT_EQ(Fv->ReadSection(Fv, &gFirmwareIdFileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &Buffer, &Size, &Auth),
            EFI_WARN_BUFFER_TOO_SMALL);
  // Size reports the full length of the section, not the two bytes copied, so the caller learns
  // how much room to provide.
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Data[0], 4);
  EXPECT_EQ(Data[1], 5);
  EXPECT_EQ(Data[2], 0xEE);
}

TEST(PlatformFirmwareVolumes, ReadFileReturnsTheSectionStreamAndOtherMembersAreUnsupported) {
  Platform P;
  AddFirmwareId(P);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = Volume(P);
  UINTN Size = 0;
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  UINT32 Auth = 0;
  // A null pointer in place of the buffer argument asks for size, type and attributes only. Below,
  // a pointer to a null pointer asks for the data as well.
  ASSERT_EQ(Fv->ReadFile(Fv, &gFirmwareIdFileGuid, nullptr, &Size, &Type, &Attributes, &Auth), EFI_SUCCESS);
  EXPECT_EQ(Size, 4u + 3u + 1u + 4u + 5u + 3u + 4u + 2u);  // headers, data, 4-byte alignment
  EXPECT_EQ(Type, EFI_FV_FILETYPE_FREEFORM);
  VOID *Buffer = nullptr;
  ASSERT_EQ(Fv->ReadFile(Fv, &gFirmwareIdFileGuid, &Buffer, &Size, &Type, &Attributes, &Auth), EFI_SUCCESS);
  const uint8_t *Image = static_cast<uint8_t *>(Buffer);
  // A section starts with its 24-bit size, which counts the 4-byte header but not the padding: 4 +
  // 3 = 7. Aligned to 4, the next section starts at offset 8 with size 4 + 5 = 9, and its type is
  // three bytes in, at 11.
  EXPECT_EQ(Image[0], 7);
  EXPECT_EQ(Image[3], EFI_SECTION_RAW);
  EXPECT_EQ(Image[8], 9);
  EXPECT_EQ(Image[11], EFI_SECTION_FREEFORM_SUBTYPE_GUID);
  P.BootServices()->FreePool(Buffer);
  EFI_FV_ATTRIBUTES VolumeAttributes = 0;
  EXPECT_EQ(Fv->GetVolumeAttributes(Fv, &VolumeAttributes), EFI_UNSUPPORTED);
  EXPECT_EQ(Fv->WriteFile(Fv, 0, EfiFvWriteFlagsNone, nullptr), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace host::test
