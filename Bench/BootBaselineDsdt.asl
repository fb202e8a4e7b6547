// An empty DSDT: acpiexec's cost of starting and loading nothing, taken off its count for the
// board's DSDT so that only the parse remains.
DefinitionBlock ("", "DSDT", 2, "QUOKKA", "BASELINE", 1)
{
}
