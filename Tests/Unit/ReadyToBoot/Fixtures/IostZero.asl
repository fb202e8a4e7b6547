// IOST declared as Zero, which cannot hold a status above 1; the names after it are One.
DefinitionBlock ("", "DSDT", 2, "QUOKKA", "IOSTZERO", 1)
{
    Name (TOPM, 0xFFFFFFFF)
    Name (IOST, Zero)
    Name (SS1, One)
    Name (SS2, One)
    Name (SS3, One)
    Name (SS4, One)
    Name (_S3, Package (0x04) { 0x05, Zero, Zero, Zero })
}
