// The carried state of a pass as bytes; see resume_state.h.
#include "server/resume_state.h"

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "journal/fields.h"
#include "platform/console.h"
#include "platform/durable_ops.h"
#include "server/log.h"
#include "server/or_fail.h"
#include "server/transaction.h"
#include "support/fixed_names.h"

namespace krv {

namespace {

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool Get(std::string& text) {
    // pos_ stays at or below the size, so the subtraction cannot wrap; comparing with what is left
    // also keeps a huge stored length from overflowing a sum.
    if (bytes_.size() - pos_ < 4) return false;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
      size |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    }
    pos_ += 4;
    if (bytes_.size() - pos_ < size) return false;
    text = bytes_.substr(pos_, size);
    pos_ += size;
    return true;
  }
  // For the other text types. Overload resolution prefers the plain Get for a std::string, so the
  // call inside does not come back here.
  template <typename T>
  bool Get(T& text) {
    std::string value;
    if (!Get(value)) return false;
    text = value;
    return true;
  }
  template <typename N>
  bool GetNumber(N& number) {
    std::string value;
    if (!Get(value) || value.empty()) return false;
    // std::stoi throws on text without a number and on one out of int's range; both become an
    // ordinary false.
    try {
      number = static_cast<N>(std::stoi(value));
    } catch (...) {
      return false;
    }
    return true;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  std::size_t pos_ = 0;
};

// The tags of the carried state's fields. A field a later build adds gets
// a new tag; a record of an earlier build lacks it, and it keeps its
// default.
enum CarriedTag : std::uint16_t {
  kMsgDate = 1,
  kMsgId = 2,
  kMsgFrom = 3,
  kMsgTo = 4,
  kMsgSubject = 5,
  kFromCall = 6,
  kFromBbs = 7,
  kToCall = 8,
  kToBbs = 9,
  kMsgType = 10,
  kCurrentCommand = 11,
  kCurrentCommandArg = 12,
  kRequestedName = 13,
  kCurrentFileName = 14,
  kCurrentFilePath = 15,
  kCommandLetter = 16,
  kDistributionAllowed = 17,
  kHeldNumber = 18,
  kPasswordRefused = 19,
  kErrorCount = 20,
  kRepliesMade = 21,
};

// The carried state of a record of the earlier journal format: its fields
// in a fixed order, each a u32 length and the bytes, numbers as decimal
// text.
bool DecodeFormat1(const std::string& bytes, CarriedState& state) {
  CarriedState read;
  Reader in(bytes);
  MessageHeader& h = read.header;
  CommandState& c = read.command;
  int msgType = 0;
  int letter = 0;
  int distribution = 0;
  int refused = 0;
  const bool whole =
      in.Get(h.msgDate) && in.Get(h.msgId) && in.Get(h.msgFrom) && in.Get(h.msgTo) &&
      in.Get(h.msgSubject) && in.Get(h.fromCall) && in.Get(h.fromBbs) && in.Get(h.toCall) &&
      in.Get(h.toBbs) && in.GetNumber(msgType) && in.Get(c.currentCommand) &&
      in.Get(c.currentCommandArg) && in.Get(c.requestedName) && in.Get(c.currentFileName) &&
      in.Get(c.currentFilePath) && in.GetNumber(letter) && in.GetNumber(distribution) &&
      in.GetNumber(c.heldNumber) && in.GetNumber(refused) && in.GetNumber(read.errorCount) &&
      in.GetNumber(read.repliesMade) && in.AtEnd();
  if (!whole) return false;
  h.msgType = static_cast<char>(msgType);
  c.commandLetter = static_cast<char>(letter);
  c.distributionAllowed = distribution != 0;
  c.passwordRefused = refused != 0;
  state = read;
  return true;
}

}  // namespace

std::string EncodeCarriedState(const CarriedState& state) {
  return EncodeCarriedState(state.header, state.command, state.errorCount, state.repliesMade);
}

std::string EncodeCarriedState(const MessageHeader& h, const CommandState& c, Int16 errorCount,
                               Int16 repliesMade) {
  FieldWriter out;
  out.Reserve(640);  // every message: one allocation
  out.Bytes(kMsgDate, h.msgDate.str());
  out.Bytes(kMsgId, h.msgId.str());
  out.Bytes(kMsgFrom, h.msgFrom.str());
  out.Bytes(kMsgTo, h.msgTo.str());
  out.Bytes(kMsgSubject, h.msgSubject.str());
  out.Bytes(kFromCall, h.fromCall.str());
  out.Bytes(kFromBbs, h.fromBbs.str());
  out.Bytes(kToCall, h.toCall.str());
  out.Bytes(kToBbs, h.toBbs.str());
  out.Int(kMsgType, static_cast<unsigned char>(h.msgType));
  out.Bytes(kCurrentCommand, c.currentCommand.str());
  out.Bytes(kCurrentCommandArg, c.currentCommandArg.str());
  out.Bytes(kRequestedName, c.requestedName.str());
  out.Bytes(kCurrentFileName, c.currentFileName.str());
  out.Bytes(kCurrentFilePath, c.currentFilePath);
  out.Int(kCommandLetter, static_cast<unsigned char>(c.commandLetter));
  out.Int(kDistributionAllowed, c.distributionAllowed ? 1 : 0);
  out.Int(kHeldNumber, c.heldNumber);
  out.Int(kPasswordRefused, c.passwordRefused ? 1 : 0);
  out.Int(kErrorCount, errorCount);
  out.Int(kRepliesMade, repliesMade);
  return out.Take();
}

bool DecodeCarriedState(const std::string& bytes, CarriedState& state, int format) {
  if (format == 1) return DecodeFormat1(bytes, state);
  CarriedState read;
  MessageHeader& h = read.header;
  CommandState& c = read.command;
  FieldReader in(bytes);
  std::uint16_t tag = 0;
  std::string_view value;
  bool numbersWhole = true;
  const auto number = [&numbersWhole](std::string_view v, std::int64_t low, std::int64_t high) {
    std::int64_t n = 0;
    if (!ReadInt(v, n) || n < low || n > high) numbersWhole = false;
    return n;
  };
  while (in.Next(tag, value)) {
    const std::string text(value);
    switch (tag) {
      case kMsgDate:
        h.msgDate = text;
        break;
      case kMsgId:
        h.msgId = text;
        break;
      case kMsgFrom:
        h.msgFrom = text;
        break;
      case kMsgTo:
        h.msgTo = text;
        break;
      case kMsgSubject:
        h.msgSubject = text;
        break;
      case kFromCall:
        h.fromCall = text;
        break;
      case kFromBbs:
        h.fromBbs = text;
        break;
      case kToCall:
        h.toCall = text;
        break;
      case kToBbs:
        h.toBbs = text;
        break;
      case kMsgType:
        h.msgType = static_cast<char>(number(value, 0, 255));
        break;
      case kCurrentCommand:
        c.currentCommand = text;
        break;
      case kCurrentCommandArg:
        c.currentCommandArg = text;
        break;
      case kRequestedName:
        c.requestedName = text;
        break;
      case kCurrentFileName:
        c.currentFileName = text;
        break;
      case kCurrentFilePath:
        c.currentFilePath = text;
        break;
      case kCommandLetter:
        c.commandLetter = static_cast<char>(number(value, 0, 255));
        break;
      case kDistributionAllowed:
        c.distributionAllowed = number(value, 0, 1) != 0;
        break;
      case kHeldNumber:
        c.heldNumber = static_cast<Int16>(number(value, -32768, 32767));
        break;
      case kPasswordRefused:
        c.passwordRefused = number(value, 0, 1) != 0;
        break;
      case kErrorCount:
        read.errorCount = static_cast<Int16>(number(value, -32768, 32767));
        break;
      case kRepliesMade:
        read.repliesMade = static_cast<Int16>(number(value, -32768, 32767));
        break;
      default:
        break;  // of a later build: not carried by this one
    }
  }
  if (!in.ok() || !numbersWhole) return false;
  state = read;
  return true;
}

namespace {

// Runs in a row that a message may end with a failure; the next run sets it
// aside.
constexpr std::uint64_t kEndsBeforeSetAside = 2;

// The message at the resume point ended the last runs with a failure: its
// raw text goes into `path`.rej (after a line with the cause), LOG.SV and
// standard error say so, and the pass goes on after it, as a message that
// was handled. The copy is staged with the message, so a run that ends
// before its commit leaves no copy and sets the message aside again.
void SetAsideMessage(MessageParts& parts, const std::string& path, ResumePoint& point) {
  platform::TextReader& inputMail = parts.files.inputMail;
  OrFail(inputMail.SeekTo(point.offset), "cannot read the input mail", path);
  while (!inputMail.AtEnd()) {
    if (inputMail.ReadLineView() == kEndOfMessage) break;
  }
  const std::uint64_t end = inputMail.Offset();
  if (end == point.offset) return;  // no message there
  std::string text;
  OrFail(platform::ReadFilePart(path, point.offset, static_cast<std::size_t>(end - point.offset),
                                text),
         "cannot read the input mail", path);
  const std::string cause = "Set aside: the message at byte " + std::to_string(point.offset) +
                            " of " + path + " ended " + std::to_string(point.endsHere) +
                            " runs in a row";
  const std::string rejected = path + kRejectedSuffix;
  parts.files.transaction.SetAsideMessage(rejected, cause + "\r\n" + text);
  if (parts.config.logEnabled.value) LogLine(parts.files, cause + " (" + rejected + ")");
  platform::ErrorLine("krv-server: " + cause + ": its text is in " + rejected);

  // The pass goes on after it with the state carried to it.
  std::string state = point.resumeState;
  if (point.offset == 0 || point.stateFormat != 2) {
    CarriedState carried;
    carried.header = parts.message.header;
    carried.command = parts.command;
    if (point.offset != 0 && !DecodeCarriedState(point.resumeState, carried, point.stateFormat)) {
      EndWithFailure(EILSEQ, "the journal's state of the pass is damaged", path);
    }
    state = EncodeCarriedState(carried);
  }
  parts.files.transaction.Complete(end, state);
  point.offset = end;
  point.resumeState = state;
  point.stateFormat = 2;
  point.begunCommands.clear();
  point.endsHere = 0;
}

}  // namespace

void OpenPassInput(MessageParts& parts, const std::string& path, Int16& errorCount) {
  platform::TextReader& inputMail = parts.files.inputMail;
  OrFail(inputMail.Open(path), "cannot open the input mail", path);
  ResumePoint& point = parts.files.resumePoint;
  if (point.endsHere >= kEndsBeforeSetAside) SetAsideMessage(parts, path, point);
  if (point.offset == 0) return;
  OrFail(inputMail.SeekTo(point.offset), "cannot read the input mail", path);
  CarriedState carried;
  if (!DecodeCarriedState(point.resumeState, carried, point.stateFormat)) {
    EndWithFailure(EILSEQ, "the journal's state of the pass is damaged", path);
  }
  parts.message.header = carried.header;
  const bool spoolEmptied = parts.command.spoolEmptied;  // once per run, not per pass
  parts.command = carried.command;
  parts.command.spoolEmptied = spoolEmptied;
  parts.files.repliesMade = carried.repliesMade;
  errorCount = carried.errorCount;
}

void EndOfMessage(const MessageHeader& header, const CommandState& command, RunFiles& files,
                  Int16 errorCount) {
  MessageTransaction& transaction = files.transaction;
  transaction.Complete(files.inputMail.Offset(),
                       EncodeCarriedState(header, command, errorCount, files.repliesMade));
  transaction.CommitIfDue();
}

}  // namespace krv
