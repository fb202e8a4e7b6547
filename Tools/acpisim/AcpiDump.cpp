/*
 * Renders a list of tables as hex-dump text in the order given, and flattens a view into such a
 * list.
 */
#include "AcpiDump.h"

#include <cstdio>

namespace acpisim {

std::string FormatAcpiDump(const std::vector<FoundTable> &Tables) {
  std::string Text;
  char Piece[64];
  for (const FoundTable &Table : Tables) {
    // At most four signature characters are taken, which keeps the heading well within Piece.
    std::snprintf(Piece, sizeof Piece, "%.4s @ 0x%016llX\n", Table.Signature.c_str(),
                  static_cast<unsigned long long>(Table.Address));
    Text += Piece;
    const std::vector<uint8_t> &Bytes = Table.Bytes;
    for (size_t Line = 0; Line < Bytes.size(); Line += 16) {
      std::snprintf(Piece, sizeof Piece, "%8.4zX: ", Line);
      Text += Piece;
      std::string Ascii;
      for (size_t Index = Line; Index < Line + 16; Index++) {
        if (Index >= Bytes.size()) {
          // A missing byte still fills its three columns so that the ASCII text lines up: a
          // 20-byte table leaves 12 such gaps on its second line.
          Text += "   ";
          continue;
        }
        std::snprintf(Piece, sizeof Piece, "%02X ", Bytes[Index]);
        Text += Piece;
        Ascii += Bytes[Index] >= 0x20 && Bytes[Index] <= 0x7E ? static_cast<char>(Bytes[Index]) : '.';
      }
      Text += " " + Ascii + "\n";
    }
    Text += "\n";
  }
  return Text;
}

std::vector<FoundTable> DumpOrder(const AcpiView &View) {
  std::vector<FoundTable> Tables;
  if (View.Rsdp) Tables.push_back(*View.Rsdp);
  Tables.insert(Tables.end(), View.Tables.begin(), View.Tables.end());
  return Tables;
}

}  // namespace acpisim
