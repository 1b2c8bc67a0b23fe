// The carried state of a pass as bytes; see resume_state.h.
#include "server/resume_state.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "server/kept_files.h"
#include "server/or_fail.h"

namespace krv {

namespace {

void Put(std::string& out, std::string_view text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
  out += text;
}

void PutNumber(std::string& out, int value) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Put(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool Get(std::string& text) {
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

}  // namespace

std::string EncodeCarriedState(const CarriedState& state) {
  return EncodeCarriedState(state.header, state.command, state.errorCount, state.repliesMade);
}

std::string EncodeCarriedState(const MessageHeader& h, const CommandState& c, Int16 errorCount,
                               Int16 repliesMade) {
  std::string out;
  out.reserve(512);
  for (const auto* text : {&h.msgDate, &h.msgId, &h.msgFrom, &h.msgTo, &h.msgSubject, &h.fromCall,
                           &h.fromBbs, &h.toCall, &h.toBbs}) {
    Put(out, text->str());
  }
  PutNumber(out, static_cast<unsigned char>(h.msgType));
  for (const auto* text :
       {&c.currentCommand, &c.currentCommandArg, &c.requestedName, &c.currentFileName}) {
    Put(out, text->str());
  }
  Put(out, c.currentFilePath);
  PutNumber(out, static_cast<unsigned char>(c.commandLetter));
  PutNumber(out, c.distributionAllowed ? 1 : 0);
  PutNumber(out, c.heldNumber);
  PutNumber(out, c.passwordRefused ? 1 : 0);
  PutNumber(out, errorCount);
  PutNumber(out, repliesMade);
  return out;
}

bool DecodeCarriedState(const std::string& bytes, CarriedState& state) {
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

void OpenPassInput(RunContext& ctx, const std::string& path, Int16& errorCount) {
  platform::TextReader& inputMail = ctx.files.inputMail;
  OrFail(inputMail.Open(path), "cannot open the input mail", path);
  const ResumePoint& point = ctx.files.resumePoint;
  if (point.offset == 0) return;
  OrFail(inputMail.SeekTo(point.offset), "cannot read the input mail", path);
  CarriedState carried;
  if (!DecodeCarriedState(point.resumeState, carried)) {
    EndWithFailure(EILSEQ, "the journal's state of the pass is damaged", path);
  }
  ctx.message.header = carried.header;
  const bool spoolEmptied = ctx.command.spoolEmptied;  // once per run, not per pass
  ctx.command = carried.command;
  ctx.command.spoolEmptied = spoolEmptied;
  ctx.files.repliesMade = carried.repliesMade;
  errorCount = carried.errorCount;
}

void EndOfMessage(RunContext& ctx, Int16 errorCount) {
  Journal& journal = ctx.files.journal;
  journal.CompleteMessage(
      ctx.files.inputMail.Offset(),
      EncodeCarriedState(ctx.message.header, ctx.command, errorCount, ctx.files.repliesMade));
  // Held files sent by S are deleted when their group is committed: only
  // then can what the run keeps of their folder be out of date.
  const std::vector<std::string> removals = journal.GroupRemovals();
  OrFail(journal.CommitIfDue(), "cannot write the journal", journal.name());
  if (journal.GroupRemovals().empty()) {
    for (const std::string& name : removals) NoteRunChange(ctx.files, name, RunChange::kDeleted);
  }
}

}  // namespace krv
