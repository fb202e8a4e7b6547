// Building AML byte sequences in tests: terms with their PkgLengths computed, NameSegs from text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace amltest {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) Out.insert(Out.end(), Part.begin(), Part.end());
  return Out;
}

// The characters of Text as bytes, without a NUL ("PCI0" is one NameSeg).
inline Bytes Text(const std::string &Text) { return Bytes(Text.begin(), Text.end()); }

// The PkgLength encoding for Content bytes that follow it.
inline Bytes PkgLength(size_t Content) {
  if (Content + 1 < 0x40) return {static_cast<uint8_t>(Content + 1)};
  for (unsigned Follow = 1; Follow <= 3; Follow++) {
    size_t Total = Content + Follow + 1;
    if (Total < (size_t{1} << (4 + 8 * Follow))) {
      Bytes Out{static_cast<uint8_t>(Follow << 6 | (Total & 0x0F))};
      for (unsigned Byte = 0; Byte < Follow; Byte++) Out.push_back(static_cast<uint8_t>(Total >> (4 + 8 * Byte)));
      return Out;
    }
  }
  return {};
}

// Opcode, a PkgLength, then Rest (a NameString, items and a term list).
inline Bytes Block(const Bytes &Opcode, const Bytes &Rest) { return Cat({Opcode, PkgLength(Rest.size()), Rest}); }

inline Bytes Scope(const Bytes &Name, const Bytes &Body) { return Block({0x10}, Cat({Name, Body})); }
inline Bytes Device(const Bytes &Name, const Bytes &Body) { return Block({0x5B, 0x82}, Cat({Name, Body})); }
inline Bytes Method(const Bytes &Name, const Bytes &Body) { return Block({0x14}, Cat({Name, {0x00}, Body})); }
inline Bytes If(const Bytes &Predicate, const Bytes &Body) { return Block({0xA0}, Cat({Predicate, Body})); }
inline Bytes NameZero(const std::string &Seg) { return Cat({{0x08}, Text(Seg), {0x00}}); }

// A table: a 36-byte header with Signature, Length and Revision set, the rest zero, then Body.
inline Bytes Table(const std::string &Signature, const Bytes &Body, uint8_t Revision = 2) {
  Bytes Out(36, 0);
  for (size_t Char = 0; Char < 4 && Char < Signature.size(); Char++) Out[Char] = static_cast<uint8_t>(Signature[Char]);
  uint32_t Length = static_cast<uint32_t>(Out.size() + Body.size());
  for (unsigned Byte = 0; Byte < 4; Byte++) Out[4 + Byte] = static_cast<uint8_t>(Length >> (8 * Byte));
  Out[8] = Revision;
  Out.insert(Out.end(), Body.begin(), Body.end());
  return Out;
}

}  // namespace amltest
