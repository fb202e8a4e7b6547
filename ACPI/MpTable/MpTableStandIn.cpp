// Stand-in until the MP table builder exists: does nothing.
#include <MpTable/MpTable.h>

extern "C" VOID EFIAPI MpTableReadyToBootHandler(EFI_EVENT, VOID *) {}
