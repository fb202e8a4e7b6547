// `acpisim aml tree FILE` and `acpisim aml find FILE PATH [PATH...]`: a table installed in a
// booted default machine and walked or searched through EFI_ACPI_SDT_PROTOCOL, as a consumer
// would. Tree: one line per term (offset in the table, opcode bytes, options), children indented.
// Find: per path the line of the term that declares it, or "PATH: not found".
#pragma once

// argv[0] is "aml". Exit status: 0 done, 1 not found or malformed AML, 2 bad input.
int RunAmlCommand(int argc, char **argv);
