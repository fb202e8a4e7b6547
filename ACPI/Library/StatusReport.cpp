#include <Library/StatusReport.h>

#include <Library/DriverServices.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/StatusCode.h>

extern "C" {

static EFI_STATUS_CODE_RUNTIME_PROTOCOL *mStatusCode;

static VOID ReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value) {
  if (mStatusCode == nullptr &&
      EFI_ERROR(gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&mStatusCode)))) {
    mStatusCode = nullptr;
    return;
  }
  mStatusCode->ReportStatusCode(Type, Value, 0, nullptr, nullptr);
}

VOID ReportProgressCode(EFI_STATUS_CODE_VALUE Value) { ReportStatusCode(EFI_PROGRESS_CODE, Value); }

VOID ReportErrorCode(EFI_STATUS_CODE_VALUE Value) { ReportStatusCode(EFI_ERROR_CODE | EFI_ERROR_MAJOR, Value); }
}
