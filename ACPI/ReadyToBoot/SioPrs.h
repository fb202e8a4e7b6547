// The Super I/O devices' _PRS objects, hidden when setup asks for it.
#pragma once

#include <ReadyToBoot/ReadyToBoot.h>

extern "C" {

// Hides the _PRS declared in the body of the DSDT object of every Super I/O device.
VOID PatchSioPrs(READY_TO_BOOT_CONTEXT *Context);
}
