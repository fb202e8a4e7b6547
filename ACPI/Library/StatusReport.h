// Status-code reporting through EFI_STATUS_CODE_RUNTIME_PROTOCOL.
#pragma once

#include <Uefi/Base.h>

extern "C" {
// Reports a progress code; does nothing when the status-code protocol is not installed. The
// protocol is located on first use and kept for later reports.
VOID ReportProgressCode(EFI_STATUS_CODE_VALUE Value);
// Reports an error code of major severity, the same way.
VOID ReportErrorCode(EFI_STATUS_CODE_VALUE Value);
}
