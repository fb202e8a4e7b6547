/*
 * Declares the one-function protocol for reporting progress and error codes, with optional extra
 * data behind a header.
 */
#pragma once

#include <Uefi/Base.h>

typedef struct {
  UINT16 HeaderSize;
  /* Counts only the payload after the 20-byte header. */
  UINT16 Size;
  EFI_GUID Type;
} EFI_STATUS_CODE_DATA;
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20, "status code data header");

typedef EFI_STATUS(EFIAPI *EFI_REPORT_STATUS_CODE)(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                   UINT32 Instance, EFI_GUID *CallerId,
                                                   EFI_STATUS_CODE_DATA *Data);

typedef struct {
  EFI_REPORT_STATUS_CODE ReportStatusCode;
} EFI_STATUS_CODE_RUNTIME_PROTOCOL;
