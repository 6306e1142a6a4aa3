# Writes the bytes of IN as a C++ array app_icon_png() into OUT.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from ${IN}.\n#include <cstdint>\n#include <span>\n"
  "namespace kovra::settings {\nstd::span<const std::uint8_t> app_icon_png() {\n"
  "  static const std::uint8_t kBytes[] = {${bytes}};\n  return kBytes;\n}\n}  // namespace kovra::settings\n")
