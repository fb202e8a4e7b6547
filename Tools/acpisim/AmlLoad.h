// Loading the DSDT and SSDTs into ACPICA's acpiexec, the way an OS's interpreter would.
#pragma once

#include <OsView/AcpiTables.h>
#include <OsView/Finding.h>

namespace acpisim {

// Findings AMLLoadFailure for each error the load reports; none when acpiexec is not on PATH.
osview::Findings LoadDefinitionBlocks(const osview::AcpiTables &View);

}  // namespace acpisim
