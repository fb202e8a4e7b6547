// A method named TOPM reads \_S3 before either Name is declared, and a string after the _S3
// package holds the same name segment, so hiding _S3 reaches a further occurrence on each run.
DefinitionBlock ("", "DSDT", 2, "QUOKKA", "EARLYREF", 1)
{
    Scope (\_SB)
    {
        Method (TOPM, 0, NotSerialized)
        {
            Return (\_S3)
        }
    }
    Name (TOPM, 0xFFFFFFFF)
    Name (IOST, 0xFFFF)
    Name (SS1, Zero)
    Name (SS2, Zero)
    Name (SS3, Zero)
    Name (SS4, Zero)
    Name (_S3, Package (0x04) { 0x05, Zero, Zero, Zero })
    Name (SLPN, "_S3_")
}
