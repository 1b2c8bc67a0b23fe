// The words of a command line, as the DOS command line would have had them.
#ifndef KRV_SUPPORT_COMMAND_WORDS_H_
#define KRV_SUPPORT_COMMAND_WORDS_H_

#include <string>
#include <vector>

namespace krv {

// The words of a command line: runs of bytes 0 to 32 separate them. The
// shell has split the line already, but one quoted argument may still hold
// several words ("-N -L") or none (""); splitting again gives the words the
// DOS command line would have had.
std::vector<std::string> CommandWords(const std::vector<std::string>& args);

}  // namespace krv

#endif  // KRV_SUPPORT_COMMAND_WORDS_H_
