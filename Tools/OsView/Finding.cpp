#include "Finding.h"

#include <algorithm>
#include <cstdio>

namespace osview {
namespace {

const char *LevelName(Level Severity) { return Severity == Level::Error ? "error" : "warning"; }

std::string Counted(size_t Count, const char *Noun) {
  return std::to_string(Count) + " " + Noun + (Count == 1 ? "" : "s");
}

// Findings quote table bytes, which may be anything: escape what JSON cannot carry raw.
std::string JsonString(const std::string &Text) {
  std::string Out = "\"";
  for (unsigned char Character : Text) {
    if (Character == '"' || Character == '\\') {
      Out += '\\';
      Out += static_cast<char>(Character);
    } else if (Character < 0x20 || Character > 0x7E) {
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\u%04X", Character);
      Out += Escape;
    } else {
      Out += static_cast<char>(Character);
    }
  }
  return Out + "\"";
}

}  // namespace

std::string FormatFinding(const Finding &Item) {
  return std::string(LevelName(Item.Severity)) + " " + Item.Label + " " + Item.Table + ": " + Item.Message;
}

std::string FormatSummary(const Findings &All) {
  size_t Errors = static_cast<size_t>(
      std::count_if(All.begin(), All.end(), [](const Finding &F) { return F.Severity == Level::Error; }));
  return Counted(Errors, "error") + ", " + Counted(All.size() - Errors, "warning");
}

std::string FormatFindingsJson(const Findings &All) {
  std::string Out = "{\"findings\":[";
  size_t Errors = 0;
  for (size_t Index = 0; Index < All.size(); Index++) {
    const Finding &Item = All[Index];
    Errors += Item.Severity == Level::Error;
    if (Index > 0) Out += ",";
    Out += "{\"level\":" + JsonString(LevelName(Item.Severity)) + ",\"label\":" + JsonString(Item.Label) +
           ",\"table\":" + JsonString(Item.Table) + ",\"message\":" + JsonString(Item.Message) + "}";
  }
  return Out + "],\"errors\":" + std::to_string(Errors) + ",\"warnings\":" + std::to_string(All.size() - Errors) +
         "}\n";
}

std::vector<std::string> Labels(const Findings &All) {
  std::vector<std::string> Out;
  for (const Finding &Item : All) Out.push_back(Item.Label);
  return Out;
}

std::string Hex(uint64_t Value) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "0x%016llX", static_cast<unsigned long long>(Value));
  return Text;
}

}  // namespace osview
