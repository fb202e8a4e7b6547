#pragma once

#include <Uefi/Base.h>

extern "C" {
// Builds the MultiProcessor table at ReadyToBoot; closes its event once it has succeeded.
VOID EFIAPI MpTableReadyToBootHandler(EFI_EVENT Event, VOID *Context);
}
