// A board's DSDT file: AML as it stands, or ASL compiled with iasl when the board is loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

bool LoadDsdtFromFile(const std::string &BaseDir, const std::string &Name, std::vector<uint8_t> &Aml,
                      std::string &Error);
// An image the board-data protocol can hand out: a header whose Length lies within the bytes.
bool CheckDsdtImage(const std::vector<uint8_t> &Aml, std::string &Error);

}  // namespace host
