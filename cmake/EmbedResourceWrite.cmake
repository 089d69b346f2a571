# Writes a C++ source and header holding the bytes of INPUT as SYMBOL.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
if(size EQUAL 0)
  set(bytes "0")
endif()
file(WRITE "${OUT_H}"
"// Generated from ${INPUT}; do not edit.\n#pragma once\n#include <cstdint>\n#include <span>\n\n"
"extern const std::span<const std::uint8_t> ${SYMBOL};\n")
file(WRITE "${OUT_CPP}"
"// Generated from ${INPUT}; do not edit.\n#include \"embedded/${SYMBOL}.h\"\n\n"
"namespace {\nalignas(8) const std::uint8_t data[] = {\n${bytes}\n};\n}\n\n"
"const std::span<const std::uint8_t> ${SYMBOL}{data, ${size}};\n")
