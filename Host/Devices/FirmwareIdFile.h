// The firmware-ID file: a freeform section whose data is the sub-type GUID and then the "$FID"
// record, optionally preceded by freeform sections of other sub-types.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Platform.h>

namespace host {

constexpr size_t FirmwareIdRecordSize = 120;

std::vector<uint8_t> FirmwareIdRecord(const FirmwareIdDesc &Desc);
std::vector<FirmwareSection> FirmwareIdSections(const FirmwareIdDesc &Desc);

}  // namespace host
