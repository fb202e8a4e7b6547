/*
 * Builds the firmware-ID record from a board description and wraps it in freeform sections.
 * FirmwareIdRecord fills a packed, zeroed structure and returns its bytes; FirmwareIdSections puts
 * the sub-type GUID in front of them.
 */
#include <Host/Devices/FirmwareIdFile.h>

#include <Uefi/Guids.h>
#include <Uefi/Protocol/FirmwareVolume2.h>

#include <algorithm>
#include <cstring>

namespace host {
namespace {

#pragma pack(push, 1)
// Packing matters because RecordSize sits at odd offset 5 and AllOnes at 51; natural alignment
// would shift the fields, which the assertions below would catch.
struct FIRMWARE_ID_RECORD {
  CHAR8 Signature[4];
  UINT8 FormatVersion;
  UINT16 RecordSize;
  CHAR8 ProjectTag[9];
  EFI_GUID FirmwareGuid;
  CHAR8 Version[4][3];
  UINT8 Zero1[7];
  UINT16 AllOnes;
  CHAR8 OemId[6];
  CHAR8 OemTableId[8];
  UINT8 Zero2[53];
};
#pragma pack(pop)
static_assert(sizeof(FIRMWARE_ID_RECORD) == FirmwareIdRecordSize, "firmware-ID record");
static_assert(offsetof(FIRMWARE_ID_RECORD, FirmwareGuid) == 16, "firmware GUID");
static_assert(offsetof(FIRMWARE_ID_RECORD, AllOnes) == 51, "all-ones word");
static_assert(offsetof(FIRMWARE_ID_RECORD, OemId) == 53, "OEM ID");
static_assert(offsetof(FIRMWARE_ID_RECORD, OemTableId) == 59, "OEM table ID");

// Longer text is cut to the field and shorter text leaves the rest as it was, here zeros. Text
// that fills the field has no terminator, so a reader must go by the field's width.
template <size_t N>
void CopyText(CHAR8 (&To)[N], const std::string &From) {
  std::memcpy(To, From.data(), std::min(N, From.size()));
}

std::vector<uint8_t> SectionData(const EFI_GUID &Subtype, const std::vector<uint8_t> &Body) {
  std::vector<uint8_t> Data(sizeof(EFI_GUID) + Body.size());
  std::memcpy(Data.data(), &Subtype, sizeof Subtype);
  std::copy(Body.begin(), Body.end(), Data.begin() + sizeof Subtype);
  return Data;
}

}  // namespace

std::vector<uint8_t> FirmwareIdRecord(const FirmwareIdDesc &Desc) {
  FIRMWARE_ID_RECORD R{};
  std::memcpy(R.Signature, "$FID", 4);
  R.FormatVersion = 4;
  R.RecordSize = FirmwareIdRecordSize;
  CopyText(R.ProjectTag, Desc.ProjectTag);
  R.FirmwareGuid = Desc.FirmwareGuid;
  for (size_t I = 0; I < 4; I++) CopyText(R.Version[I], Desc.Versions[I]);
  R.AllOnes = 0xFFFF;
  CopyText(R.OemId, Desc.OemId);
  CopyText(R.OemTableId, Desc.OemTableId);
  std::vector<uint8_t> Bytes(sizeof R);
  std::memcpy(Bytes.data(), &R, sizeof R);
  return Bytes;
}

std::vector<FirmwareSection> FirmwareIdSections(const FirmwareIdDesc &Desc) {
  std::vector<FirmwareSection> Sections;
  // The other sub-types come first with 16 bytes of filler each, so a reader has to compare GUIDs
  // rather than take the first freeform section.
  for (const EFI_GUID &Other : Desc.OtherSubtypes)
    Sections.push_back({EFI_SECTION_FREEFORM_SUBTYPE_GUID, SectionData(Other, std::vector<uint8_t>(16, 0xA5))});
  Sections.push_back({EFI_SECTION_FREEFORM_SUBTYPE_GUID, SectionData(gFirmwareIdSectionGuid, FirmwareIdRecord(Desc))});
  return Sections;
}

}  // namespace host
