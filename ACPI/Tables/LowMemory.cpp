/*
 * Takes pool memory if it happens to lie low enough, else whole pages, so callers must not assume
 * that FreePool can release the result.
 */
#include <Tables/LowMemory.h>

extern "C" EFI_STATUS AllocateBelow4G(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  *Buffer = NULL;
  VOID *Pool;
  if (EFI_ERROR(AllocatePool(Type, Size, &Pool))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (reinterpret_cast<UINTN>(Pool) <= BELOW_4G_LIMIT) {
    *Buffer = Pool;
    return EFI_SUCCESS;
  }
  FreePool(Pool);
  // Holds the highest acceptable address going in and the allocated one coming out.
  EFI_PHYSICAL_ADDRESS Pages = BELOW_4G_LIMIT;
  if (EFI_ERROR(gBS->AllocatePages(AllocateMaxAddress, Type, EFI_SIZE_TO_PAGES(Size), &Pages))) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Buffer = reinterpret_cast<VOID *>(Pages);
  return EFI_SUCCESS;
}
