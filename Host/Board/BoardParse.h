// The board parser with the DSDT lookup made replaceable, so that the built-in board can take
// its AML from the library rather than from the file system.
#pragma once

#include <Host/Board/Board.h>

#include <functional>

namespace host {

// Fills Aml from the file the board names; on failure false and Error says why.
using DsdtLoader = std::function<bool(const std::string &Name, std::vector<uint8_t> &Aml, std::string &Error)>;

Board ParseBoardWith(const std::string &Text, const std::string &FileName, const DsdtLoader &LoadDsdtFile);

}  // namespace host
