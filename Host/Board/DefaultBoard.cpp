/*
 * Makes the built-in board by running its embedded JSON through ParseBoardWith; the loader it
 * passes ignores the name asked for, copies the embedded AML and checks its header.
 */
#include <Host/Board/BoardParse.h>
#include <Host/Board/DsdtFile.h>
#include <Host/Board/Embedded.h>

namespace host {

Board DefaultBoard() {
  std::string Text(reinterpret_cast<const char *>(embedded::DefaultBoardJson), embedded::DefaultBoardJsonSize);
  return ParseBoardWith(Text, "Boards/Default/board.json",
                        [](const std::string &, std::vector<uint8_t> &Aml, std::string &Error) {
                          Aml.assign(embedded::DefaultDsdtAml, embedded::DefaultDsdtAml + embedded::DefaultDsdtAmlSize);
                          return CheckDsdtImage(Aml, Error);
                        });
}

}  // namespace host
