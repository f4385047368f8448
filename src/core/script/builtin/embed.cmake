# Writes INPUT's bytes as a C++ array: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by tfbs at build time.\n#include \"core/script/runtime/BuiltinScripts.h\"\n\nnamespace script::builtin {\n\nconst unsigned char ${SYMBOL}[] = {\n    ${bytes}\n};\nconst unsigned ${SYMBOL}Size = ${size};\n\n} // namespace script::builtin\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
