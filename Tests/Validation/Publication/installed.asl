DefinitionBlock ("", "SSDT", 2, "TESTER", "PUBTEST", 0x00000001)
{
    Name (\PUBT, 0x12345678)
}
