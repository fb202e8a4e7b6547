#include <Library/StatusCode.h>

#include <Library/DriverServices.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/StatusCode.h>

extern "C" {

static EFI_STATUS_CODE_RUNTIME_PROTOCOL *mStatusCode;

VOID ReportProgressCode(EFI_STATUS_CODE_VALUE Value) {
  if (mStatusCode == nullptr &&
      EFI_ERROR(gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&mStatusCode)))) {
    mStatusCode = nullptr;
    return;
  }
  mStatusCode->ReportStatusCode(EFI_PROGRESS_CODE, Value, 0, nullptr, nullptr);
}
}
