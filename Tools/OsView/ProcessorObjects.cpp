#include "ProcessorObjects.h"

#include <charconv>
#include <cstring>

namespace osview {
namespace {

constexpr size_t kHeaderLength = 36;
constexpr uint8_t kExtOpPrefix = 0x5B, kProcessorOp = 0x83, kDeviceOp = 0x82, kNameOp = 0x08, kMethodOp = 0x14;

// A PkgLength at Offset: the end of the package it opens (from Offset), or nullopt when it is
// malformed or runs past Limit.
std::optional<size_t> PackageEnd(std::span<const uint8_t> Aml, size_t Offset, size_t Limit) {
  if (Offset >= Limit) return std::nullopt;
  uint8_t Lead = Aml[Offset];
  size_t Extra = Lead >> 6;
  if (Extra > 0 && (Lead & 0x30) != 0) return std::nullopt;  // bits 4 and 5 must be zero then
  if (Offset + Extra >= Limit) return std::nullopt;
  size_t Length = Extra == 0 ? (Lead & 0x3F) : (Lead & 0x0F);
  for (size_t Index = 0; Index < Extra; Index++) Length |= size_t{Aml[Offset + 1 + Index]} << (4 + 8 * Index);
  if (Length <= Extra || Length > Limit - Offset) return std::nullopt;
  return Offset + Length;
}

bool NameChar(uint8_t Character, bool Lead) {
  return Character == '_' || (Character >= 'A' && Character <= 'Z') || (!Lead && Character >= '0' && Character <= '9');
}

bool NameSegAt(std::span<const uint8_t> Aml, size_t Offset, size_t Limit) {
  if (Offset + 4 > Limit || !NameChar(Aml[Offset], true)) return false;
  for (size_t Index = 1; Index < 4; Index++)
    if (!NameChar(Aml[Offset + Index], false)) return false;
  return true;
}

// A NameString at Offset: where it ends and its last NameSeg.
std::optional<std::pair<size_t, std::string>> NameString(std::span<const uint8_t> Aml, size_t Offset, size_t Limit) {
  if (Offset < Limit && Aml[Offset] == '\\') Offset++;
  while (Offset < Limit && Aml[Offset] == '^') Offset++;
  if (Offset >= Limit) return std::nullopt;
  size_t Segments = 1;
  if (Aml[Offset] == 0x2E) {
    Segments = 2;
    Offset++;
  } else if (Aml[Offset] == 0x2F) {
    if (Offset + 1 >= Limit || Aml[Offset + 1] == 0) return std::nullopt;
    Segments = Aml[Offset + 1];
    Offset += 2;
  }
  for (size_t Index = 0; Index < Segments; Index++, Offset += 4)
    if (!NameSegAt(Aml, Offset, Limit)) return std::nullopt;
  return std::pair{Offset, std::string(reinterpret_cast<const char *>(Aml.data() + Offset - 4), 4)};
}

// The constant that Name (NAME, constant) gives at Offset (just after the NameSeg).
std::optional<uint64_t> IntegerConstant(std::span<const uint8_t> Aml, size_t Offset, size_t Limit) {
  if (Offset >= Limit) return std::nullopt;
  uint8_t Prefix = Aml[Offset];
  if (Prefix == 0x00 || Prefix == 0x01) return Prefix;
  if (Prefix == 0xFF) return ~uint64_t{0};
  size_t Size = Prefix == 0x0A ? 1 : Prefix == 0x0B ? 2 : Prefix == 0x0C ? 4 : Prefix == 0x0E ? 8 : 0;
  if (Size != 0) {
    if (Offset + 1 + Size > Limit) return std::nullopt;
    uint64_t Value = 0;
    std::memcpy(&Value, Aml.data() + Offset + 1, Size);
    return Value;
  }
  if (Prefix == 0x0D) {  // a string that spells a number
    size_t End = Offset + 1;
    while (End < Limit && Aml[End] != 0) End++;
    const char *Text = reinterpret_cast<const char *>(Aml.data() + Offset + 1);
    uint64_t Value = 0;
    auto [Stop, Error] = std::from_chars(Text, Text + (End - Offset - 1), Value);
    if (End < Limit && Error == std::errc() && Stop == Text + (End - Offset - 1) && End > Offset + 1) return Value;
  }
  return std::nullopt;
}

bool StringConstantIs(std::span<const uint8_t> Aml, size_t Offset, size_t Limit, const char *Text) {
  size_t Length = std::strlen(Text);
  return Offset + 2 + Length <= Limit && Aml[Offset] == 0x0D &&
         std::memcmp(Aml.data() + Offset + 1, Text, Length) == 0 && Aml[Offset + 1 + Length] == 0;
}

struct DeviceBody {
  bool ProcessorHid = false;
  bool HasUid = false;
  std::optional<uint64_t> Uid;
};

// Looks through a Device's own body for Name (_HID, "ACPI0007") and Name (_UID, ...) up to its
// first nested Device, so that a child's names are not taken for the parent's (a processor
// device names itself before any child). Stopping there also keeps the whole search linear in
// the table: each body is read only up to the next Device opcode.
DeviceBody ReadDeviceBody(std::span<const uint8_t> Aml, size_t Offset, size_t End) {
  DeviceBody Body;
  while (Offset + 5 <= End) {
    if (Aml[Offset] == kExtOpPrefix && Aml[Offset + 1] == kDeviceOp) break;
    // A Method whose one-byte PkgLength is 8 looks like a NameOp: "14 08 _UID" is Method (_UID).
    if (Aml[Offset] != kNameOp || Aml[Offset - 1] == kMethodOp) {
      Offset++;
      continue;
    }
    if (std::memcmp(Aml.data() + Offset + 1, "_HID", 4) == 0)
      Body.ProcessorHid |= StringConstantIs(Aml, Offset + 5, End, "ACPI0007");
    if (std::memcmp(Aml.data() + Offset + 1, "_UID", 4) == 0 && !Body.HasUid) {
      Body.HasUid = true;
      Body.Uid = IntegerConstant(Aml, Offset + 5, End);
    }
    Offset++;
  }
  return Body;
}

}  // namespace

std::vector<ProcessorObject> FindProcessorObjects(std::span<const uint8_t> Aml) {
  std::vector<ProcessorObject> Found;
  size_t Limit = Aml.size();
  for (size_t Offset = kHeaderLength; Offset + 2 < Limit; Offset++) {
    if (Aml[Offset] != kExtOpPrefix || (Aml[Offset + 1] != kProcessorOp && Aml[Offset + 1] != kDeviceOp)) continue;
    auto End = PackageEnd(Aml, Offset + 2, Limit);
    if (!End) continue;
    size_t NameStart = Offset + 2 + 1 + (Aml[Offset + 2] >> 6);
    auto Name = NameString(Aml, NameStart, *End);
    if (!Name) continue;
    if (Aml[Offset + 1] == kProcessorOp) {
      // ProcessorID, PblkAddress (4 bytes), PblkLen follow the name.
      if (Name->first + 6 <= *End) Found.push_back({Name->second, Aml[Name->first], false});
      continue;
    }
    DeviceBody Body = ReadDeviceBody(Aml, Name->first, *End);
    if (!Body.ProcessorHid) continue;
    std::optional<uint32_t> Uid;
    if (Body.Uid && *Body.Uid <= UINT32_MAX) Uid = static_cast<uint32_t>(*Body.Uid);
    Found.push_back({Name->second, Uid, true});
  }
  return Found;
}

}  // namespace osview
