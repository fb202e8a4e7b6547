/*
 * Turns an encoded AML name into dotted text in one forward pass.
 */
#include "AmlName.h"

namespace acpisim {

std::string AsciiName(const uint8_t *Name, size_t Size) {
  std::string Text;
  size_t At = 0;
  while (At < Size && (Name[At] == '\\' || Name[At] == '^')) Text += static_cast<char>(Name[At++]);
  // DualNamePrefix (0x2E) is a single byte; MultiNamePrefix (0x2F) brings a segment count, which
  // is skipped too.
  if (At < Size && (Name[At] == 0x2E || Name[At] == 0x2F)) At += Name[At] == 0x2E ? 1 : 2;
  for (bool First = true; At + 4 <= Size; At += 4, First = false) {
    if (!First) Text += '.';
    Text.append(reinterpret_cast<const char *>(Name + At), 4);
  }
  return Text;
}

}  // namespace acpisim
