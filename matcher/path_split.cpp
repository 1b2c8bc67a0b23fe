// The DOS path split (see path_split.h).
#include "matcher/path_split.h"

#include <algorithm>

namespace krv {

namespace {

bool OpensDoubleByte(unsigned char c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

std::string FirstBytes(const std::string& text, std::size_t start, std::size_t end,
                       std::size_t bound) {
  return text.substr(start, std::min(end - start, bound));
}

}  // namespace

PathParts SplitPath(const std::string& fileName) {
  // The end of the directory part: one past its last separator.
  std::size_t directoryEnd = 0;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(fileName[i]);
    if (OpensDoubleByte(c)) {
      ++i;  // the trail byte is never a separator; a lead byte at the end ends the scan
    } else if (c == '\\' || c == ':') {
      directoryEnd = i + 1;
    }
  }

  PathParts parts;
  parts.directory = FirstBytes(fileName, 0, directoryEnd, kDirectoryPartBound);
  const std::size_t dot = fileName.find('.', directoryEnd);
  const std::size_t nameEnd = dot == std::string::npos ? fileName.size() : dot;
  parts.name = FirstBytes(fileName, directoryEnd, nameEnd, kNamePartBound);
  if (dot != std::string::npos) {
    parts.extension = FirstBytes(fileName, dot, fileName.size(), kExtensionPartBound);
  }
  return parts;
}

}  // namespace krv
