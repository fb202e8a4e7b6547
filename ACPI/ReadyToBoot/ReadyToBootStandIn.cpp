// Stand-in until the ReadyToBoot finalisation exists: does nothing.
#include <ReadyToBoot/ReadyToBoot.h>

extern "C" VOID EFIAPI AcpiReadyToBootHandler(EFI_EVENT, VOID *) {}
