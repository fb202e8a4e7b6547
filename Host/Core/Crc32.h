#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// The CRC-32 of UEFI table headers and CalculateCrc32 (IEEE 802.3, reflected, 0xEDB88320).
uint32_t Crc32(const void *Data, size_t Length);

}  // namespace host
