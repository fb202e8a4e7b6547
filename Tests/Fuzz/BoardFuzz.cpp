// The board file reader on arbitrary text: it either refuses the text with a BoardError that
// names the file and a line, or returns a board whose lists stay within what the platform can
// model. Nothing else may escape, and nothing may crash or hang.
#include <FuzzInput.h>
#include <Host/Board/Board.h>

#include <cstdint>
#include <string>

using testsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::string Text(reinterpret_cast<const char *>(Data), Size);
  try {
    host::Board B = host::ParseBoard(Text, "fuzz.json", "/nonexistent");
    Check(!B.Processors.empty());
    Check(B.Dsdt.size() >= 36);
  } catch (const host::BoardError &E) {
    Check(std::string(E.what()).rfind("fuzz.json:", 0) == 0);
  }
  return 0;
}
