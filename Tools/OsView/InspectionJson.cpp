/*
 * Builds the JSON text by hand from small pieces. JsonString, Bool, Object and Array each return
 * finished JSON text, and the functions for findings, tables, MADT and MP table nest those pieces
 * until FormatInspectionJson joins them into one object. Nothing checks the nesting afterwards, so
 * each value handed to Object as a string must already be valid JSON.
 */
#include "InspectionJson.h"

#include "CheckSteps.h"

#include <cstdio>

namespace osview {
namespace {

// Findings and table IDs quote table bytes, which may be anything: escape what JSON cannot
// carry raw.
std::string JsonString(const std::string &Text) {
  std::string Out = "\"";
  for (unsigned char Character : Text) {
    // These two would end the string or start an escape, so they get a backslash and stay
    // readable.
    if (Character == '"' || Character == '\\') {
      Out += '\\';
      Out += static_cast<char>(Character);
    } else if (Character < 0x20 || Character > 0x7E) {
      // The longest escape is six characters and the terminator, which fits in 8.
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\u%04X", Character);
      Out += Escape;
    } else {
      Out += static_cast<char>(Character);
    }
  }
  return Out + "\"";
}

// Needed because a bool passed straight to Object::Add would pick the integer overload and print 1
// or 0.
std::string Bool(bool Value) { return Value ? "true" : "false"; }

// {"name":value,...}, the values given as JSON text.
class Object {
 public:
  // Value goes in unquoted, so text must pass through JsonString first. Text starts as "{", so a
  // size above 1 means a member is already there and a comma is due: adding id 2 and then bus 0
  // gives {"id":2,"bus":0.
  Object &Add(const char *Name, const std::string &Value) {
    Text += (Text.size() > 1 ? ",\"" : "\"") + std::string(Name) + "\":" + Value;
    return *this;
  }
  Object &Add(const char *Name, uint64_t Value) { return Add(Name, std::to_string(Value)); }
  // Returns a closed copy and leaves Text open.
  std::string End() const { return Text + "}"; }

 private:
  std::string Text = "{";
};

// Item must turn one element into JSON text. The comma goes before every element but the first, so
// an empty vector gives [].
template <typename T, typename Format>
std::string Array(const std::vector<T> &Items, Format Item) {
  std::string Out = "[";
  for (size_t Index = 0; Index < Items.size(); Index++) Out += (Index > 0 ? "," : "") + Item(Items[Index]);
  return Out + "]";
}

std::string Numbers(const std::vector<uint64_t> &Values) {
  return Array(Values, [](uint64_t Value) { return std::to_string(Value); });
}

std::string FindingsJson(const Findings &All) {
  return Array(All, [](const Finding &Item) {
    // The chain works on a temporary that lives until the end of the full expression; End returns
    // a string of its own, so nothing refers to the temporary afterwards.
    return Object()
        .Add("level", JsonString(LevelName(Item.Severity)))
        .Add("label", JsonString(Item.Label))
        .Add("table", JsonString(Item.Table))
        .Add("message", JsonString(Item.Message))
        .End();
  });
}

std::string TablesJson(const AcpiTables &View) {
  return Array(View.Tables, [](const Table &T) {
    Object Entry;
    Entry.Add("signature", JsonString(T.Signature)).Add("address", T.Address).Add("length", T.Bytes.size());
    // Other tables lack these two keys altogether, so a script must look at the signature first. A
    // 0 here means the FADT names no such table.
    if (T.Signature == "FACP") Entry.Add("dsdt", FadtDsdtAddress(T)).Add("facs", FadtFacsAddress(T));
    return Entry.End();
  });
}

std::string MadtJson(const std::optional<Madt> &M) {
  // Keeps a missing MADT (null) apart from one that decoded to empty lists.
  if (!M) return "null";
  return Object()
      .Add("processors", Array(M->Processors,
                               [](const MadtProcessor &P) {
                                 return Object()
                                     .Add("apicId", P.ApicId)
                                     .Add("uid", P.Uid)
                                     .Add("enabled", Bool(P.Enabled))
                                     .Add("x2apic", Bool(P.X2Apic))
                                     .End();
                               }))
      .Add("ioapics", Array(M->IoApics,
                            [](const MadtIoApic &A) {
                              return Object()
                                  .Add("id", A.Id)
                                  .Add("address", A.Address)
                                  .Add("gsiBase", A.GsiBase)
                                  .Add("sapic", Bool(A.Sapic))
                                  .End();
                            }))
      .Add("overrides", Array(M->Overrides,
                              [](const MadtOverride &O) {
                                return Object()
                                    .Add("bus", O.Bus)
                                    .Add("source", O.Source)
                                    .Add("gsi", O.Gsi)
                                    .Add("flags", O.Flags)
                                    .End();
                              }))
      .Add("nmis", Array(M->Nmis,
                         [](const MadtNmi &N) {
                           return Object()
                               .Add("uid", N.Uid)
                               .Add("flags", N.Flags)
                               .Add("lint", N.Lint)
                               .Add("x2apic", Bool(N.X2Apic))
                               .End();
                         }))
      .End();
}

std::string MpJson(const std::optional<MpTable> &Mp) {
  if (!Mp) return "null";
  // There are two levels of null: the whole value when no MP table was read, and only this member
  // when the floating pointer was found without a configuration table.
  std::string Configuration = "null";
  if (Mp->HasConfiguration)
    Configuration =
        Object()
            .Add("length", Mp->Bytes.size())
            .Add("oemId", JsonString(Mp->OemId))
            .Add("productId", JsonString(Mp->ProductId))
            .Add("processors", Array(Mp->Processors,
                                     [](const MpProcessor &P) {
                                       return Object()
                                           .Add("apicId", P.ApicId)
                                           .Add("enabled", Bool(P.Enabled()))
                                           .Add("bsp", Bool(P.Bsp()))
                                           .End();
                                     }))
            .Add("ioapics", Array(Mp->IoApics,
                                  [](const MpIoApic &A) {
                                    return Object()
                                        .Add("id", A.Id)
                                        .Add("address", A.Address)
                                        .Add("enabled", Bool((A.Flags & 1) != 0))
                                        .End();
                                  }))
            .End();
  return Object()
      .Add("floatingPointer", Mp->FloatingPointer)
      .Add("tableAddress", Mp->TableAddress)
      .Add("configuration", Configuration)
      .End();
}

}  // namespace

// The findings and both counts come from All, not from Result.All, so a caller may pass a
// different list and the totals still match what is printed.
std::string FormatInspectionJson(const Inspection &Result, const Findings &All) {
  size_t Errors = 0;
  // The comparison adds 1 for an error and 0 otherwise.
  for (const Finding &Item : All) Errors += Item.Severity == Level::Error;
  // The MADT is decoded again from its table bytes here, as Inspection does not keep the decoded
  // form.
  return Object()
             .Add("findings", FindingsJson(All))
             .Add("errors", Errors)
             .Add("warnings", All.size() - Errors)
             .Add("tables", TablesJson(Result.Acpi))
             .Add("xsdtEntries", Numbers(Result.Acpi.XsdtEntries))
             .Add("rsdtEntries", Numbers(Result.Acpi.RsdtEntries))
             .Add("madt", MadtJson(FindMadt(Result.Acpi)))
             .Add("mp", MpJson(Result.Mp))
             .End() +
         "\n";
}

}  // namespace osview
