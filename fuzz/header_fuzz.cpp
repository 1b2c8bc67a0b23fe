// Fuzzes the mail reader: the fuzz bytes are an input mail file that is
// read message by message (StartMessage and ReadHeader, then the body up to
// "/EX"), and the first line of the bytes is split as an address. The split
// must give back the address exactly: callsign, the run of blanks and "@"
// after it, and the BBS.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_util.h"
#include "server/mail.h"
#include "server/message.h"

namespace krv {

namespace {

bool IsDelimiter(char c) {
  return c == ' ' || c == '@';
}

void CheckSplit(const std::string& address) {
  Text call;
  Text bbs;
  SplitAddress(address, call, bbs);
  const std::string& c = call.str();
  const std::string& b = bbs.str();
  for (char ch : c) FUZZ_CHECK(!IsDelimiter(ch));
  FUZZ_CHECK(address.compare(0, c.size(), c) == 0);
  std::size_t pos = c.size();
  while (pos < address.size() && IsDelimiter(address[pos])) ++pos;
  FUZZ_CHECK(Cut(address.substr(pos)) == b);
  // The callsign ends at the first delimiter, or at the end of the address.
  FUZZ_CHECK(c.size() == address.size() || IsDelimiter(address[c.size()]) ||
             c.size() == kTextBound);
}

bool HasLineEnd(const std::string& text) {
  return text.find('\r') != std::string::npos || text.find('\n') != std::string::npos;
}

}  // namespace

int FuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzz::Scratch();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckSplit(Cut(bytes.substr(0, bytes.find_first_of("\r\n"))));

  fuzz::WriteBytes("mail.in", bytes);
  platform::TextReader inputMail;
  auto header = std::make_unique<MessageHeader>();
  FUZZ_CHECK(inputMail.Open("mail.in") == 0);
  fuzz::CatchRunEnd();
  std::size_t messages = 0;
  try {
    while (StartMessage(inputMail, *header)) {
      // Every message consumes at least one line, so this ends.
      FUZZ_CHECK(++messages <= size + 1);
      for (const Text* value : {&header->msgDate, &header->msgId, &header->msgFrom, &header->msgTo,
                                &header->msgSubject, &header->fromCall, &header->fromBbs}) {
        FUZZ_CHECK(!HasLineEnd(value->str()));
      }
      Text call;
      Text bbs;
      SplitAddress(header->msgFrom, call, bbs);
      FUZZ_CHECK(call == header->fromCall && bbs == header->fromBbs);
      SplitAddress(header->msgTo, call, bbs);
      FUZZ_CHECK(call == header->toCall && bbs == header->toBbs);
      CheckSplit(header->msgFrom);
      while (!inputMail.AtEnd() && inputMail.ReadLine() != "/EX") {
      }
    }
  } catch (const fuzz::RunEnded& end) {
    FUZZ_CHECK(false && "reading an input mail file ended the run");
  }
  return 0;
}

}  // namespace krv

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return krv::FuzzOne(data, size);
}
