/*
 * Checks the text form of a SHA-256 digest and builds installer file names from a version text.
 * Both names are made from the same stem, so the partial and the final file differ only in the
 * ".part" ending.
 */
#include "core/updater/installer_names.h"

#include "core/base/text.h"

namespace tarvine {

bool is_sha256_hex(std::string_view text) {
  const std::string_view t = trim_view(text);
  if (t.size() != 64) return false;
  for (const char c : t) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string installer_file_stem(std::string_view version) {
  std::string out;
  out.reserve(version.size());
  for (std::size_t i = 0; i < version.size(); ++i) {
    const auto c = static_cast<unsigned char>(version[i]);
    // Dots stay and other signs turn into "_", path separators included: "1.2.0-rc/3" becomes
    // "1.2.0_rc_3".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back('_');
    if (c >= 0xC0) {  // a UTF-8 lead byte: its continuation bytes belong to this one "_"
      // "é" is the bytes C3 A9 and gives one "_"; a stray continuation byte without a lead byte
      // gets its own.
      while (i + 1 < version.size() &&
             (static_cast<unsigned char>(version[i + 1]) & 0xC0) == 0x80) {
        ++i;
      }
    }
  }
  return out;
}

std::string installer_part_name(std::string_view stem) {
  return "TarvineFeeder-Setup-" + std::string(stem) + ".exe.part";
}

std::string installer_final_name(std::string_view stem) {
  return "TarvineFeeder-Setup-" + std::string(stem) + ".exe";
}

}  // namespace tarvine
