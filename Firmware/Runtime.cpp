// The helpers the compiler calls on its own for struct copies and large fills. Nothing else of a
// C library exists in the image. Built with -fno-builtin, so these loops are not turned back
// into calls to themselves.
#include <stddef.h>

extern "C" {

void *memcpy(void *Destination, const void *Source, size_t Length) {
  unsigned char *To = static_cast<unsigned char *>(Destination);
  const unsigned char *From = static_cast<const unsigned char *>(Source);
  for (size_t Index = 0; Index < Length; Index++) To[Index] = From[Index];
  return Destination;
}

void *memmove(void *Destination, const void *Source, size_t Length) {
  unsigned char *To = static_cast<unsigned char *>(Destination);
  const unsigned char *From = static_cast<const unsigned char *>(Source);
  if (To < From) {
    for (size_t Index = 0; Index < Length; Index++) To[Index] = From[Index];
  } else {
    for (size_t Index = Length; Index > 0; Index--) To[Index - 1] = From[Index - 1];
  }
  return Destination;
}

void *memset(void *Buffer, int Value, size_t Length) {
  unsigned char *To = static_cast<unsigned char *>(Buffer);
  for (size_t Index = 0; Index < Length; Index++) To[Index] = static_cast<unsigned char>(Value);
  return Buffer;
}

int memcmp(const void *A, const void *B, size_t Length) {
  const unsigned char *Left = static_cast<const unsigned char *>(A);
  const unsigned char *Right = static_cast<const unsigned char *>(B);
  for (size_t Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) return Left[Index] < Right[Index] ? -1 : 1;
  }
  return 0;
}
}
