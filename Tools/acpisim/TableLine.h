// One line per table, in the form Linux logs the tables it finds at boot.
#pragma once

#include <OsView/AcpiTables.h>

#include <string>

namespace acpisim {

// "ACPI: XSDT 0x000000003F7E1028 00004C (v01 QUOKKA Z O V    01072009 ZOV  00010013)";
// the RSDP shows only its revision and OEM ID, the FACS only its address and length.
std::string FormatTableLine(const osview::Table &Table);

}  // namespace acpisim
