#include <Tables/FacsBuilder.h>
#include <Library/LowMemory.h>

extern "C" {

// The block as allocated: the images start at its next 64-byte boundary.
static VOID *mFacsBlock;

static VOID FillFacs(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE *Facs, UINT8 Version) {
  Facs->Signature = EFI_ACPI_FACS_SIGNATURE;
  Facs->Length = sizeof(*Facs);
  Facs->Version = Version;
}

EFI_STATUS BuildFacs(VOID) {
  VOID *Memory;
  if (EFI_ERROR(AllocateBelow4G(EfiACPIMemoryNVS, FACS_BLOCK_POOL_SIZE, &Memory))) {
    return EFI_OUT_OF_RESOURCES;
  }
  mFacsBlock = Memory;
  // Always step forward to the next 64-byte boundary: the two images then fit inside the
  // 192-byte block wherever the pool placed it.
  UINTN Block = (reinterpret_cast<UINTN>(Memory) + EFI_ACPI_FACS_ALIGNMENT) & ~UINTN(EFI_ACPI_FACS_ALIGNMENT - 1);
  auto *Images = reinterpret_cast<EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE *>(Block);
  ZeroMem(Images, 2 * sizeof(*Images));
  FillFacs(&Images[0], 0);
  FillFacs(&Images[1], 2);
  gFacs10 = &Images[0];
  gFacs20 = &Images[1];
  return EFI_SUCCESS;
}

VOID ReleaseFacs(VOID) {
  if (mFacsBlock != nullptr) {
    FreeBelow4GOrPool(mFacsBlock);
  }
  mFacsBlock = nullptr;
  gFacs10 = nullptr;
  gFacs20 = nullptr;
}
}
