// An inspection as one JSON object, for scripts that hold what an OS reports against what was
// published: the findings, then the facts the reader decoded.
#pragma once

#include "Checks.h"
#include "Finding.h"

#include <string>

namespace osview {

// {"findings":[{"level":"error","label":...,"table":...,"message":...}],"errors":N,"warnings":N,
//  "tables":[{"signature":"FACP","address":N,"length":N,"dsdt":N,"facs":N},...],
//  "xsdtEntries":[N,...],"rsdtEntries":[N,...],
//  "madt":{"processors":[{"apicId","uid","enabled","x2apic"}],"ioapics":[{"id","address","gsiBase","sapic"}],
//          "overrides":[{"bus","source","gsi","flags"}],"nmis":[{"uid","flags","lint","x2apic"}]} or null,
//  "mp":{"floatingPointer":N,"tableAddress":N,"configuration":{"length":N,"oemId","productId",
//        "processors":[{"apicId","enabled","bsp"}],"ioapics":[{"id","address","enabled"}]} or null} or null}
// The tables are those the reader reached, in its order (the RSDP left out), each FADT with the
// DSDT and FACS an OS takes from it; the MADT is the first one; numbers are decimal; text fields
// keep their raw bytes, escaped.
std::string FormatInspectionJson(const Inspection &Result, const Findings &All);

}  // namespace osview
