// The numbering of the replies (see reply_numbers.h).
#include "server/reply_numbers.h"

#include <algorithm>
#include <bitset>

#include "platform/dir_search.h"
#include "platform/file_info.h"
#include "platform/hidden_files.h"
#include "platform/paths.h"
#include "platform/whole_files.h"
#include "server/folder_search.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace krv {

namespace {

// Marks (or clears) in `bits` the numbers named by `text`.
void SetNumbersNamedBy(std::bitset<65536>& bits, std::string_view text, bool exists) {
  for (const std::size_t bit : ReplyNumberBits(text)) bits.set(bit, exists);
}

}  // namespace

bool NameFree(const std::string& name) {
  return !platform::NameInUse(name) && !platform::NameInUse(platform::PendingName(name));
}

ReplyStem SplitReplyPrefix(const std::string& outputDir) {
  platform::NameParts parts = platform::SplitName(outputDir);
  return {std::move(parts.folder), parts.rest + kReplyStem};
}

std::vector<std::size_t> ReplyNumberBits(std::string_view text) {
  std::vector<std::size_t> bits;
  std::size_t digits = 0;
  if (text.size() == 3 && text[0] == '0' && text[1] == '-') {  // "0-5"
    digits = 2;
  } else if (!text.empty() && text[0] == '-') {
    digits = 1;
  }
  if (digits >= text.size() || text.size() - digits > 5) return bits;
  std::int32_t value = 0;
  for (std::size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return bits;
    value = value * 10 + (text[i] - '0');
  }
  for (const std::int32_t candidate : {value, -value}) {
    if (candidate < INT16_MIN || candidate > INT16_MAX) continue;
    if (!bits.empty() && bits.back() == static_cast<std::size_t>(candidate + 32768)) continue;
    const auto number = static_cast<Int16>(candidate);
    ReplyNumberRoom room;
    if (ReplyNumberTextIn(number, room) == text)
      bits.push_back(static_cast<std::size_t>(candidate + 32768));
  }
  return bits;
}

std::size_t ReplyNumberBit(Int16 number) {
  return static_cast<std::size_t>(static_cast<std::int32_t>(number) + 32768);
}

bool IsPendingReplyName(const std::string& name, const std::string& stem) {
  const std::string prefix = "." + stem;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::vector<std::size_t> ReplyNameBits(const std::string& outputDir, const std::string& name) {
  const std::string prefix = outputDir + kReplyStem;
  return ReplyNumberBits(std::string_view(name).substr(prefix.size()));
}

// File names are not cut to a text's bound: a cut host path could name
// another file.

std::string_view ReplyNumberTextIn(Int16 number, ReplyNumberRoom& room) {
  // NumberText (IntToText's five places, the blanks before them cut), then
  // zeros in front up to three, as PadLeft makes them.
  char places[5];
  IntToPlaces(number, places);
  std::size_t first = 0;
  while (first < 5 && places[first] == ' ') ++first;
  std::size_t size = 0;
  for (std::size_t i = 5 - first; i < 3; ++i) room.bytes[size++] = '0';
  for (std::size_t i = first; i < 5; ++i) room.bytes[size++] = places[i];
  return std::string_view(room.bytes, size);
}

bool NumberOfFileName(const std::string& name, Int16& number) {
  number = 0;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  return TextToInt(name.substr(dot + 1), number);
}

void EnterReplyName(ReplyNumbers& numbers, const std::string& name, bool exists) {
  const std::string& stem = numbers.stem;
  if (name.compare(0, stem.size(), stem) == 0) {
    SetNumbersNamedBy(numbers.named, std::string_view(name).substr(stem.size()), exists);
  }
  if (name.size() > stem.size() && name[0] == '.' && name.compare(1, stem.size(), stem) == 0) {
    SetNumbersNamedBy(numbers.pending, std::string_view(name).substr(stem.size() + 1), exists);
  }
}

namespace {

// The names of the output directory, every kind and the hidden ones too,
// read into `numbers`. Where they cannot be read (a missing directory, a
// NUL in the prefix, which no host name holds) each name is looked up.
void ReadNumbersInUse(const std::string& outputDir, ReplyNumbers& numbers) {
  numbers.named.reset();
  numbers.pending.reset();
  numbers.namesKnown = false;
  if (outputDir.find('\0') != std::string::npos) return;
  const ReplyStem split = SplitReplyPrefix(outputDir);
  const platform::DirectoryNames all = platform::AllNames(split.folder);
  if (all.error != 0) return;
  numbers.stem = split.stem;
  for (const std::string& name : all.names) EnterReplyName(numbers, name, true);
  numbers.folder = platform::IdentifyDirectory(split.folder);
  numbers.namesKnown = numbers.folder.known;
}

}  // namespace

std::string NextReplyFileName(const std::string& outputDir, ReplyNumbers& numbers) {
  if (numbers.last == 0) {
    for (const platform::FoundFile& file : FindFilesOrFail(outputDir + "*.*")) {
      Int16 number = 0;
      if (NumberOfFileName(file.name, number) && number > numbers.last) numbers.last = number;
    }
  }
  if (!numbers.namesKnown) ReadNumbersInUse(outputDir, numbers);
  const auto replyName = [&outputDir](Int16 number) {
    ReplyNumberRoom room;
    std::string name = outputDir + kReplyStem;
    name += ReplyNumberTextIn(number, room);
    return name;
  };
  numbers.last = FreeNumberAfter(
      numbers.last,
      [&](Int16 number) {
        if (!numbers.namesKnown) return NameFree(replyName(number));
        return !numbers.named.test(ReplyNumberBit(number)) &&
               !numbers.pending.test(ReplyNumberBit(number));
      },
      replyName);
  // Given once: the reply (or its pending name) is made under it next.
  ReplyNumberRoom room;
  if (numbers.namesKnown) {
    SetNumbersNamedBy(numbers.named, ReplyNumberTextIn(numbers.last, room), true);
  }
  return replyName(numbers.last);
}

namespace {

// A first record of the numbers a run may use takes 64; each later one as
// many as the run has taken, up to 8192: few records a run, and few
// numbers taken that a run killed did not use.
constexpr std::size_t kFirstNumbersTaken = 64;
constexpr std::size_t kMostNumbersTaken = 8192;

}  // namespace

std::vector<std::size_t> NumbersToTake(const ReplyNumbers& numbers, Int16 number, std::size_t taken,
                                       const std::function<bool(std::size_t)>& held) {
  ReplyNumberRoom room;
  std::vector<std::size_t> bits = ReplyNumberBits(ReplyNumberTextIn(number, room));
  if (!numbers.namesKnown) return bits;  // each name looked up on its own
  const std::size_t wanted = std::clamp(taken, kFirstNumbersTaken, kMostNumbersTaken);
  std::size_t found = 1;
  Int16 next = number;
  for (std::uint32_t tried = 0; tried < UINT16_MAX && found < wanted; ++tried) {
    next = PlusOne(next);
    const std::size_t bit = ReplyNumberBit(next);
    if (next == 0 || numbers.named.test(bit) || numbers.pending.test(bit)) continue;
    if (held(bit)) continue;
    for (const std::size_t b : ReplyNumberBits(ReplyNumberTextIn(next, room))) bits.push_back(b);
    ++found;
  }
  return bits;
}

}  // namespace krv
