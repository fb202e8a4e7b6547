// AML names as people write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace acpisim {

// A NameString's bytes as ASCII: its root and parent prefixes as they are, then its NameSegs
// joined by '.' ("\_SB_.PCI0"); a NullName gives only its prefixes. The bytes are those of one
// NameString: every whole NameSeg after the prefixes is taken.
std::string AsciiName(const uint8_t *Name, size_t Size);

}  // namespace acpisim
