#include <Library/LowMemory.h>

namespace {
// The few blocks that had to come from pages: the FACS images, the stored DSDTs (the start-up
// copy and those other drivers add, a few at a time) and the performance block.
constexpr UINTN MaxPageBlocks = 8;

struct PAGE_BLOCK {
  VOID *Address;
  UINTN Pages;
};

PAGE_BLOCK mPageBlocks[MaxPageBlocks];

PAGE_BLOCK *FindPageBlock(VOID *Address) {
  for (PAGE_BLOCK &Block : mPageBlocks) {
    if (Block.Address == Address) {
      return &Block;
    }
  }
  return nullptr;
}
}  // namespace

extern "C" EFI_STATUS AllocateBelow4G(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  *Buffer = nullptr;
  VOID *Pool;
  if (EFI_ERROR(AllocatePool(Type, Size, &Pool))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (reinterpret_cast<UINTN>(Pool) <= BELOW_4G_LIMIT) {
    *Buffer = Pool;
    return EFI_SUCCESS;
  }
  FreePool(Pool);
  PAGE_BLOCK *Slot = FindPageBlock(nullptr);
  if (Slot == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_PHYSICAL_ADDRESS Pages = BELOW_4G_LIMIT;
  if (EFI_ERROR(gBS->AllocatePages(AllocateMaxAddress, Type, EFI_SIZE_TO_PAGES(Size), &Pages))) {
    return EFI_OUT_OF_RESOURCES;
  }
  Slot->Address = reinterpret_cast<VOID *>(Pages);
  Slot->Pages = EFI_SIZE_TO_PAGES(Size);
  *Buffer = Slot->Address;
  return EFI_SUCCESS;
}

extern "C" VOID FreeBelow4GOrPool(VOID *Buffer) {
  PAGE_BLOCK *Block = Buffer != nullptr ? FindPageBlock(Buffer) : nullptr;
  if (Block == nullptr) {
    FreePool(Buffer);
    return;
  }
  gBS->FreePages(reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Block->Address), Block->Pages);
  Block->Address = nullptr;
  Block->Pages = 0;
}
