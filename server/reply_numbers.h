// The numbering of the replies of the output directory: the text of a
// number, the number of a file name, the next free reply name, and the
// numbers a reply name stands for in the journal's table of replies.
#ifndef KRV_SERVER_REPLY_NUMBERS_H_
#define KRV_SERVER_REPLY_NUMBERS_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/or_fail.h"
#include "server/run_files.h"
#include "support/numbers.h"

namespace krv {

// ReplyNumberText (support/numbers.h)'s bytes, made in `room` without an allocation, for the
// numbering's searches that look at many numbers.
struct ReplyNumberRoom {
  char bytes[8];
};
std::string_view ReplyNumberTextIn(Int16 number, ReplyNumberRoom& room);
// The number of a file name: the whole text after its first dot, read with
// TextToInt; nothing when it is empty or not a number.
bool NumberOfFileName(const std::string& name, Int16& number);

// The first number after `last` (in the 16-bit order, so past 32767 the
// names run on from the lowest number) for which `isFree` holds: no entry
// of its name exists, of any kind, hidden or not, and none of its pending
// name. 0 is skipped: it stands for "not scanned yet". Every number is
// tried at most once; when none is free the run ends as for a file that
// cannot be created (`nameOf` names the first one tried).
template <typename IsFree, typename NameOf>
Int16 FreeNumberAfter(Int16 last, const IsFree& isFree, const NameOf& nameOf) {
  Int16 number = last;
  for (std::uint32_t tried = 0; tried <= UINT16_MAX; ++tried) {
    number = PlusOne(number);
    if (number == 0) continue;
    if (isFree(number)) return number;
  }
  EndWithFailure(EEXIST, "no free reply number", nameOf(PlusOne(last)));
}

// A name looked up on its own, for a folder whose names are not kept: no
// entry of it exists, nor of its pending name.
bool NameFree(const std::string& name);

// A reply prefix ("out\rep_") split into its folder ("out\") and the
// beginning of every reply's name there ("rep_server.").
struct ReplyStem {
  std::string folder;
  std::string stem;
};
ReplyStem SplitReplyPrefix(const std::string& outputDir);

// A number's place (number + 32768) in the tables of reply names.
std::size_t ReplyNumberBit(Int16 number);
// The places of every number whose ReplyNumberText is exactly `text`: none,
// one, or two. Those of five digits name two numbers: the text has no room
// for the sign, so -12345 is written as 12345 is.
std::vector<std::size_t> ReplyNumberBits(std::string_view text);
// The places named by the reply `name` (outputDir + "server." + NNN).
std::vector<std::size_t> ReplyNameBits(const std::string& outputDir, const std::string& name);
// "." + `stem` and digits: the pending name of a reply.
bool IsPendingReplyName(const std::string& name, const std::string& stem);

// outputDir + "server." + NNN, advancing numbers.last. The first call of
// a run scans the output directory for the highest number; every call steps
// past each number whose name or pending name exists, as the names read
// once into `numbers` tell (read again after the copy was dropped). No free
// number ends the run with EEXIST.
std::string NextReplyFileName(const std::string& outputDir, ReplyNumbers& numbers);
// Enters into the kept names of the output directory that the file `name`
// (a name within it) now exists, or no longer does.
void EnterReplyName(ReplyNumbers& numbers, const std::string& name, bool exists);

// The places of `number`'s name and of the free numbers after it in the
// numbering's order for which `held` is false, to be taken with it in one
// record of the numbers a run may make replies under: `taken` is how many
// the journal holds already (a first record takes 64, each later one as
// many as were taken, up to 8192). Only the number's own where the names
// are not kept.
std::vector<std::size_t> NumbersToTake(const ReplyNumbers& numbers, Int16 number, std::size_t taken,
                                       const std::function<bool(std::size_t)>& held);

}  // namespace krv

#endif  // KRV_SERVER_REPLY_NUMBERS_H_
