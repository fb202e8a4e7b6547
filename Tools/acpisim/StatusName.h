// EFI status codes by their names, for the lines acpisim prints.
#pragma once

#include <Uefi/Base.h>

#include <string>

namespace acpisim {

// "EFI_OUT_OF_RESOURCES"; an unknown code as "status 0x...".
std::string StatusName(EFI_STATUS Status);

}  // namespace acpisim
