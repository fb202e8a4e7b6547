# cmake -DIN=file -DOUT=file.cpp -DSYMBOL=Name -P EmbedFile.cmake: the bytes of IN as a C++ array.
file(READ "${IN}" HEX HEX)
string(LENGTH "${HEX}" DIGITS)
math(EXPR SIZE "${DIGITS} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BYTES "${HEX}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" BYTES "${BYTES}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}.\n#include <Host/Board/Embedded.h>\n\nnamespace host::embedded {\n\n"
  "const uint8_t ${SYMBOL}[] = {\n${BYTES}0};\nconst size_t ${SYMBOL}Size = ${SIZE};\n\n}  // namespace host::embedded\n")
file(RENAME "${OUT}.tmp" "${OUT}")
