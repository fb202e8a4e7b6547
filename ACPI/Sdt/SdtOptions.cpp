/*
 * Reads and overwrites single options of the term behind a handle, addressed by index. Both calls
 * check the handle's signature and let AmlParseTerm locate the option, then either hand out a
 * pointer to it or copy over it. A write marks the handle as modified and advances the shared
 * counter gSdtAmlGeneration.
 */
#include <Sdt/SdtOptions.h>

#include <Aml/AmlParse.h>

namespace {

SDT_HANDLE *EFIAPI AsTermHandle(EFI_ACPI_HANDLE Handle) {
  SDT_HANDLE *Term = static_cast<SDT_HANDLE *>(Handle);
  return Term != nullptr && Term->Signature == SDT_TERM_HANDLE_SIGNATURE ? Term : nullptr;
}

}  // namespace

extern "C" {

EFI_STATUS EFIAPI SdtGetOption(EFI_ACPI_HANDLE Handle, UINTN Index, EFI_ACPI_DATA_TYPE *DataType, CONST VOID **Data,
                            UINTN *DataSize) {
  SDT_HANDLE *Term = AsTermHandle(Handle);
  if (Term == nullptr || DataType == nullptr || Data == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // ItemCount itself is still a valid index: with ItemCount 2, indexes 0 to 2 are parsed, while 3
  // succeeds with type NONE and leaves Data and DataSize untouched.
  if (Index > Term->Record->ItemCount) {
    *DataType = EFI_ACPI_DATA_TYPE_NONE;
    return EFI_SUCCESS;
  }
  CONST UINT8 *Option = nullptr;
  UINT64 OptionSize = 0;
  if (EFI_ERROR(AmlParseTerm(Term->Record, Term->Buffer, Term->Size, static_cast<UINT32>(Index), DataType, &Option,
                             &OptionSize))) {
    return EFI_INVALID_PARAMETER;
  }
  *Data = Option;
  *DataSize = OptionSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SdtSetOption(EFI_ACPI_HANDLE Handle, UINTN Index, CONST VOID *Data, UINTN DataSize) {
  SDT_HANDLE *Term = AsTermHandle(Handle);
  if (Term == nullptr || Index > Term->Record->ItemCount || (Data == nullptr && DataSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_ACPI_DATA_TYPE DataType = EFI_ACPI_DATA_TYPE_NONE;
  CONST UINT8 *Option = nullptr;
  UINT64 OptionSize = 0;
  if (EFI_ERROR(AmlParseTerm(Term->Record, Term->Buffer, Term->Size, static_cast<UINT32>(Index), &DataType, &Option,
                             &OptionSize)) ||
      DataType == EFI_ACPI_DATA_TYPE_NONE) {
    return EFI_INVALID_PARAMETER;
  }
  // An option cannot grow. Shorter data is accepted and keeps the remaining bytes: 1 byte written
  // to a 4-byte option leaves the last 3 as they were.
  if (DataSize > OptionSize) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // In place: nothing moves, and the checksum is settled when this handle is closed.
  CopyMem(const_cast<UINT8 *>(Option), Data, DataSize);
  Term->Modified = 1;
  gSdtAmlGeneration++;
  return EFI_SUCCESS;
}
}
