/*
 * Turns one table into a log line, choosing among three shapes: the RSDP, a table without a usable
 * description header, and the full form. TextField makes each raw text field printable and Format
 * fills in the pattern.
 */
#include "TableLine.h"

#include <OsView/Layouts.h>

#include <cstdio>

namespace acpisim {
namespace {

// A fixed-width header text field as Linux prints it: it ends at the first NUL, unprintable
// bytes show as '?', and it is padded with spaces to its width.
std::string TextField(const char *Field, size_t Width) {
  std::string Text;
  for (size_t Index = 0; Index < Width && Field[Index] != '\0'; Index++) {
    unsigned char Character = static_cast<unsigned char>(Field[Index]);
    Text += Character >= 0x20 && Character <= 0x7E ? static_cast<char>(Character) : '?';
  }
  // Restores the columns after an early NUL: "AB" in a six-byte field gains four spaces.
  Text.resize(Width, ' ');
  return Text;
}

std::string Format(const char *Pattern, auto... Values) {
  char Line[160];
  std::snprintf(Line, sizeof Line, Pattern, Values...);
  return Line;
}

}  // namespace

std::string FormatTableLine(const osview::Table &Table) {
  unsigned long long Address = Table.Address;
  unsigned Length = static_cast<unsigned>(Table.Bytes.size());
  if (Table.Signature == "RSDP") {
    osview::RawRsdp Rsdp{};
    // Copies no more than the structure holds; a 20-byte RSDP leaves the later fields zero.
    std::memcpy(&Rsdp, Table.Bytes.data(), std::min(Table.Bytes.size(), sizeof Rsdp));
    return Format("ACPI: RSDP 0x%016llX %06X (v%02u %s)", Address, Length, unsigned{Rsdp.Revision},
                  TextField(Rsdp.OemId, 6).c_str());
  }
  std::string Signature = TextField(Table.Signature.c_str(), 4);
  auto Header = osview::ReadAt<osview::RawHeader>(Table.Bytes, 0);
  // The FACS has no revision or OEM fields, so reading it as a description header would print
  // unrelated bytes.
  if (Table.Signature == "FACS" || !Header)
    return Format("ACPI: %s 0x%016llX %06X", Signature.c_str(), Address, Length);
  return Format("ACPI: %s 0x%016llX %06X (v%02u %s %s %08X %s %08X)", Signature.c_str(), Address, Length,
                unsigned{Header->Revision}, TextField(Header->OemId, 6).c_str(),
                TextField(Header->OemTableId, 8).c_str(), Header->OemRevision,
                TextField(Header->CreatorId, 4).c_str(), Header->CreatorRevision);
}

}  // namespace acpisim
