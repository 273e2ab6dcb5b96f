# cmake -DIN=<file> -DOUT=<file.cpp> -DNAME=<function> -P embed_file.cmake
# Writes a C++ source whose function NAME() returns the bytes of IN (an empty
# span when IN does not exist).
set(bytes "")
set(size 0)
if(EXISTS "${IN}")
  file(READ "${IN}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the single line now and then so editors and compilers stay happy.
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
endif()
if(size EQUAL 0)
  set(bytes "0x00")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.
#include <span>
namespace tarvine {
namespace {
alignas(8) const unsigned char kData[] = {
${bytes}
};
}  // namespace
std::span<const unsigned char> ${NAME}() { return {kData, ${size}u}; }
}  // namespace tarvine
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
