/*
 * Turns ACPI tables into acpidump text and reads such text back into a memory image. For output,
 * DumpOrder puts the RSDP ahead of the other tables and FormatAcpiDump writes a block for each
 * table it is given. For input, ParseAcpiDump hands one line at a time to DumpParser, which
 * gathers a block's bytes and stores them at the block's address once a blank line, the next
 * header or the end of the text closes it. Bad input does not stop the parse: it is recorded in
 * the image's Problems and reading goes on.
 */
#include "AcpiDump.h"

#include <charconv>
#include <cstdio>

namespace osview {
namespace {

constexpr const char *kDump = "dump";

// Removing '\r' as well lets dumps with Windows line ends parse.
std::string_view TrimRight(std::string_view Line) {
  while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ' || Line.back() == '\t')) Line.remove_suffix(1);
  return Line;
}

std::string_view TrimLeft(std::string_view Line) {
  while (!Line.empty() && (Line.front() == ' ' || Line.front() == '\t')) Line.remove_prefix(1);
  return Line;
}

std::optional<uint64_t> ParseHex(std::string_view Text) {
  uint64_t Value = 0;
  auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, 16);
  // The whole text must be one number: "10G", an empty string and a value over 64 bits are all
  // refused. from_chars takes no "0x", so callers cut that off first.
  if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size()) return std::nullopt;
  return Value;
}

// "FACP @ 0x000000003F7E2000": the signature and the address.
std::optional<std::pair<std::string, uint64_t>> ParseHeader(std::string_view Line) {
  size_t At = Line.find(" @ 0x");
  // The signature must have one to eight characters before the separator.
  if (At == std::string_view::npos || At == 0 || At > 8) return std::nullopt;
  // The separator is five characters long: in "FACP @ 0x3F7E2000" At is 4 and the digits start at
  // 9.
  auto Address = ParseHex(Line.substr(At + 5));
  if (!Address) return std::nullopt;
  return std::pair{std::string(Line.substr(0, At)), *Address};
}

bool IsHexDigit(char Character) {
  return (Character >= '0' && Character <= '9') || (Character >= 'A' && Character <= 'F') ||
         (Character >= 'a' && Character <= 'f');
}

// "    0010: 46 41 ...  FACP..": the offset and up to 16 bytes; the ASCII column is ignored. A
// byte is two hex digits and a space; a second space ends the bytes.
std::optional<std::pair<uint64_t, std::vector<uint8_t>>> ParseData(std::string_view Line) {
  Line = TrimLeft(Line);
  size_t Colon = Line.find(": ");
  if (Colon == std::string_view::npos) return std::nullopt;
  auto Offset = ParseHex(Line.substr(0, Colon));
  if (!Offset) return std::nullopt;
  std::string_view Rest = Line.substr(Colon + 2);
  std::vector<uint8_t> Bytes;
  // The limit of 16 and the space required after each pair keep text in the ASCII column that
  // looks like hex from being read as data.
  while (Bytes.size() < 16 && Rest.size() >= 2 && IsHexDigit(Rest[0]) && IsHexDigit(Rest[1]) &&
         (Rest.size() == 2 || Rest[2] == ' ')) {
    Bytes.push_back(static_cast<uint8_t>(*ParseHex(Rest.substr(0, 2))));
    Rest.remove_prefix(Rest.size() == 2 ? 2 : 3);
    // In "46 41  FA" the space left after 41 ends the bytes, so FA is taken as ASCII. The padding
    // of a short last line ends them the same way.
    if (!Rest.empty() && Rest[0] == ' ') break;
  }
  if (Bytes.empty()) return std::nullopt;
  return std::pair{*Offset, std::move(Bytes)};
}

class DumpParser {
 public:
  explicit DumpParser(AcpiDumpImage &Image) : Image(Image) {}

  void Line(size_t Number, std::string_view Text) {
    Text = TrimRight(Text);
    if (Text.empty()) return Close();
    if (auto Header = ParseHeader(Text)) {
      // A header also ends the block before it, so a missing blank line loses nothing.
      Close();
      Open = true;
      Signature = Header->first;
      Address = Header->second;
      Bytes.clear();
      Broken = false;
      return;
    }
    auto Data = ParseData(Text);
    // A bad line inside a block is reported and skipped, and the block stays open for the lines
    // after it.
    if (!Data || !Open) {
      AddError(Image.Problems, "DumpLineMalformed", kDump,
               "line " + std::to_string(Number) + " is neither a table header nor a data line of one");
      return;
    }
    if (Broken) return;
    if (Data->first != Bytes.size()) {
      AddError(Image.Problems, "DumpOffsetMismatch", kDump,
               "line " + std::to_string(Number) + " of " + Printable(Signature) + " has offset " +
                   std::to_string(Data->first) + " where " + std::to_string(Bytes.size()) +
                   " was due; the rest of the block is ignored");
      // The bytes gathered before the break are kept, and Close still stores them.
      Broken = true;
      return;
    }
    Bytes.insert(Bytes.end(), Data->second.begin(), Data->second.end());
  }

  void Close() {
    // Closing twice is harmless, so repeated blank lines and the final call from ParseAcpiDump
    // need no check.
    if (!Open) return;
    Open = false;
    // Counts empty and repeated blocks too, although neither reaches Memory.
    Image.Blocks++;
    if (Bytes.empty()) {
      AddError(Image.Problems, "DumpBlockEmpty", kDump, Printable(Signature) + " @ " + Hex(Address) + " has no bytes");
      return;
    }
    if (Image.Memory.HasRegionAt(Address)) {
      AddWarning(Image.Problems, "DumpDuplicateAddress", kDump,
                 Printable(Signature) + " @ " + Hex(Address) + " repeats an address; the first block is kept");
      return;
    }
    // The first stored RSDP block sets the address; later ones do not change it.
    if (Signature == "RSDP" && !Image.RsdpAddress) Image.RsdpAddress = Address;
    Image.Memory.Add(Address, std::move(Bytes));
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    Bytes.clear();
  }

 private:
  AcpiDumpImage &Image;
  bool Open = false, Broken = false;
  std::string Signature;
  uint64_t Address = 0;
  std::vector<uint8_t> Bytes;
};

}  // namespace

std::string FormatAcpiDump(const std::vector<Table> &Tables) {
  std::string Text;
  char Piece[64];
  for (const Table &Item : Tables) {
    std::snprintf(Piece, sizeof Piece, "%.4s @ 0x%016llX\n", Item.Signature.c_str(),
                  static_cast<unsigned long long>(Item.Address));
    Text += Piece;
    const std::vector<uint8_t> &Bytes = Item.Bytes;
    for (size_t Line = 0; Line < Bytes.size(); Line += 16) {
      // At least four digits, right-aligned in eight columns: offset 16 is written as "    0010:
      // ".
      std::snprintf(Piece, sizeof Piece, "%8.4zX: ", Line);
      Text += Piece;
      std::string Ascii;
      for (size_t Index = Line; Index < Line + 16; Index++) {
        if (Index >= Bytes.size()) {
          // Three spaces stand for each missing byte, which keeps the ASCII column of a short last
          // line aligned.
          Text += "   ";
          continue;
        }
        std::snprintf(Piece, sizeof Piece, "%02X ", Bytes[Index]);
        Text += Piece;
        Ascii += Bytes[Index] >= 0x20 && Bytes[Index] <= 0x7E ? static_cast<char>(Bytes[Index]) : '.';
      }
      // This extra space makes the double space at which ParseData stops reading bytes.
      Text += " " + Ascii + "\n";
    }
    Text += "\n";
  }
  return Text;
}

std::vector<Table> DumpOrder(const AcpiTables &View) {
  std::vector<Table> Tables;
  if (View.Rsdp) Tables.push_back(*View.Rsdp);
  Tables.insert(Tables.end(), View.Tables.begin(), View.Tables.end());
  return Tables;
}

AcpiDumpImage ParseAcpiDump(std::string_view Text) {
  AcpiDumpImage Image;
  DumpParser Parser(Image);
  size_t Number = 0;
  while (!Text.empty()) {
    size_t End = Text.find('\n');
    Parser.Line(++Number, Text.substr(0, End));
    // The last line may lack a newline; then all the remaining text is consumed and the loop ends.
    Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
  }
  // Stores a last block that no blank line follows.
  Parser.Close();
  return Image;
}

}  // namespace osview
