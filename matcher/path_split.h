// Splitting a DOS file name into its directory, name and extension parts.
//
// The split works on the text of the name only; nothing is opened. The
// extension matcher takes the extension of the name it is given with it.
#ifndef KRV_MATCHER_PATH_SPLIT_H_
#define KRV_MATCHER_PATH_SPLIT_H_

#include <cstddef>
#include <string>

namespace krv {

constexpr std::size_t kDirectoryPartBound = 67;
constexpr std::size_t kNamePartBound = 8;
constexpr std::size_t kExtensionPartBound = 4;  // the dot and three characters

struct PathParts {
  std::string directory;  // up to and including the last "\" or ":"; at most 67
  std::string name;       // up to the first "." after the directory; at most 8
  std::string extension;  // from that "." to the end, dot included; at most 4
};

// Separators are "\" and ":" ("/" is none). While they are looked for, a
// byte 0x80..0x9F or 0xE0..0xFC opens a Shift JIS double-byte character and
// the byte after it is passed over, so a trail byte 0x5C never separates; a
// lead byte as the last byte ends the scan. The "." of the extension is
// looked for byte by byte, without the double-byte rule. Cutting the name
// part to 8 does not move the start of the extension part.
PathParts SplitPath(const std::string& fileName);

}  // namespace krv

#endif  // KRV_MATCHER_PATH_SPLIT_H_
