// Stand-in until the start-up table builders exist: stores nothing.
#include <Tables/StartupTables.h>

extern "C" EFI_STATUS BuildStartupTables(VOID) { return EFI_SUCCESS; }
