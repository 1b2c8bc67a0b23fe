// The conversions between the BBS's mail files and the server's files.
#include "bbs/fbb_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "support/fixed_names.h"
#include "support/text.h"

namespace krv::fbb {
namespace {

// Turns forwarded BBS mail into the server's input lines, and checks and orders the server's reply
// files for the way back. Outbound, SplitForwardFile cuts the file into messages and
// ConvertMessage takes them one at a time, refusing any whose layout it does not know. Inbound,
// ImportOrder picks and sorts the file names through ReplyNumber, PrepareReply rewrites a reply's
// bytes, and SendLineProblem judges its first line. Neither of the last two calls the other, so a
// caller needs both answers. Nothing is kept between calls: problems come back as text, not as
// exceptions.
constexpr char kCtrlZ = 26;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The BBS's test for the end of a message: "/EX" in any case, then anything.
bool IsBbsEndLine(std::string_view line) {
  return line.size() >= 3 && line[0] == '/' && UpperChar(line[1]) == 'E' &&
         UpperChar(line[2]) == 'X';
}

// Only the blank separates words; a tab stays inside its word. Runs of blanks give no empty words,
// so callers may read the first character of a word without a check.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

// The result is a view into the caller's bytes and lives only as long as they do.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The value of a block line "Name<blanks>: value", or false when `line` is
// no such line for `name`.
bool BlockValue(std::string_view line, std::string_view name, std::string& value) {
  if (!StartsWith(line, name)) return false;
  std::string_view rest = line.substr(name.size());
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // The colon must follow the name and its blanks directly: "To  : JA1SRV@JA1SRV" matches "To",
  // while "Total: 5" does not. The value may be empty; `value` is left alone when the line does
  // not match.
  if (rest.empty() || rest.front() != ':') return false;
  value = std::string(TrimBlanks(rest.substr(1)));
  return true;
}

// Callsigns and hierarchical BBS addresses, and the few characters of
// gatewayed addresses. Anything else (a blank above all) would change the
// send command that the reply's template makes of the address.
bool IsAddress(std::string_view address) {
  // A block line with nothing after its colon ends here, so an empty address is refused like a
  // malformed one.
  if (address.empty()) return false;
  for (char c : address) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '@' ||
                    c == '.' || c == '#' || c == '-' || c == '_' || c == '%' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// Reads text[at] and text[at + 1] unchecked: the caller must have made sure that both exist.
bool ParseTwoDigits(std::string_view text, std::size_t at, int& value) {
  if (!IsDigit(text[at]) || !IsDigit(text[at + 1])) return false;
  value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // bytes since the last line end
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      // A moved-from string has no guaranteed content, so it is emptied before the next line is
      // collected.
      line.clear();
      open = false;
      // The LF of a CR LF is skipped here, or each such line end would add an empty line: "a\r\nb"
      // gives "a" and "b".
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(std::move(line));
  return lines;
}

// Works on positions in `bytes`: `end` stops before the line end and `next` after it, so `line` is
// used for tests while `raw` keeps the exact bytes, line ends included.
std::vector<ForwardMessage> SplitForwardFile(std::string_view bytes) {
  std::vector<ForwardMessage> messages;
  ForwardMessage current;
  bool inMessage = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // One line with its line end.
    std::size_t end = i;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    std::size_t next = end;
    if (next < bytes.size()) {
      next += (bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n') ? 2 : 1;
    }
    const std::string_view line = bytes.substr(i, end - i);
    const std::string_view raw = bytes.substr(i, next - i);
    i = next;
    // Only empty lines outside a message are dropped; once a message has begun, its empty lines
    // count, since ConvertMessage finds the block and the text by them.
    if (!inMessage && line.empty()) continue;  // between messages
    inMessage = true;
    current.raw += raw;
    // Exact and case-sensitive, unlike IsBbsEndLine: "/ex" or "/EX " is an ordinary line of the
    // message here.
    if (line == "/EX") {
      current.complete = true;
      messages.push_back(std::move(current));
      // The move leaves the `complete` flag set, so without a fresh message an unfinished one
      // after it would pass as complete.
      current = ForwardMessage();
      inMessage = false;
    } else {
      current.lines.emplace_back(line);
    }
  }
  if (inMessage) messages.push_back(std::move(current));
  return messages;
}

std::string RoutingDate(std::string_view stamp) {
  // The length test comes first, as the indexing here and in ParseTwoDigits relies on all 12
  // characters being there.
  if (stamp.size() != 12 || stamp[6] != '/' || stamp[11] != 'Z') return "";
  int year, month, day, hour, minute;
  if (!ParseTwoDigits(stamp, 0, year) || !ParseTwoDigits(stamp, 2, month) ||
      !ParseTwoDigits(stamp, 4, day) || !ParseTwoDigits(stamp, 7, hour) ||
      !ParseTwoDigits(stamp, 9, minute)) {
    return "";
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return "";
  return std::string(stamp);
}

Conversion ConvertMessage(const ForwardMessage& message) {
  Conversion result;
  // Every refusal goes through here: `ok` keeps its initial false and no lines are handed out. It
  // is set to true only at the very end, after the last check.
  auto refuse = [&result](std::string reason) {
    result.reason = std::move(reason);
    result.lines.clear();
    return result;
  };
  if (!message.complete) return refuse("it has no /EX line (incomplete)");
  // The raw bytes are searched, so a Ctrl-Z in any part of the message refuses it, even in a
  // routing line that would not be copied.
  if (message.raw.find(kCtrlZ) != std::string::npos) {
    return refuse("it holds a Ctrl-Z, which would end the server's input file there");
  }
  const std::vector<std::string>& lines = message.lines;
  if (lines.empty()) return refuse("it is empty");

  // Command line: type, recipient, and the bid after "$".
  const std::vector<std::string> words = Words(lines[0]);
  std::string type;
  if (!words.empty()) {
    const std::string command = std::string(1, UpperChar(words[0][0])) +
                                (words[0].size() > 1 ? std::string(1, UpperChar(words[0][1])) : "");
    // The word must be exactly two characters in either case: "sp" gives type "P", while "SPX"
    // leaves the type empty and is refused below.
    if (words[0].size() == 2 && (command == "SP" || command == "SB" || command == "ST")) {
      type = command.substr(1);
    }
  }
  if (type.empty() || words.size() < 2) {
    return refuse("its first line is no SP, SB or ST command: \"" + lines[0] + "\"");
  }
  std::string bid;
  for (std::size_t w = 1; w < words.size(); ++w) {
    // The "$" is cut off, so "$102_JA1XYZ" gives "102_JA1XYZ". A lone "$" is ignored, the last of
    // several bids wins, and without one the Message-ID line is written with an empty value.
    if (words[w].size() > 1 && words[w][0] == '$') bid = words[w].substr(1);
  }
  if (lines.size() < 2) return refuse("it has no title line");
  const std::string& title = lines[1];

  // Routing lines; the first one carries the date.
  std::size_t at = 2;
  std::string date;
  bool firstRouting = true;
  while (at < lines.size() && StartsWith(lines[at], "R:")) {
    if (firstRouting) {
      // The 12 characters after "R:" are the stamp: "R:261220/0217Z @:..." gives "261220/0217Z". A
      // shorter line gives a shorter stamp, which RoutingDate turns into an empty date; later
      // routing lines are not tried instead.
      const std::string_view stamp = std::string_view(lines[at]).substr(2, 12);
      date = RoutingDate(stamp);
      firstRouting = false;
    }
    ++at;
  }
  while (at < lines.size() && lines[at].empty()) ++at;

  std::string from, to;
  // The bound is tested before either line is read, and To must stand directly below From.
  if (at + 1 >= lines.size() || !BlockValue(lines[at], "From", from) ||
      !BlockValue(lines[at + 1], "To", to)) {
    return refuse("it has no From:/To block");
  }
  if (!IsAddress(from)) return refuse("its From address \"" + from + "\" is no address");
  if (!IsAddress(to)) return refuse("its To address \"" + to + "\" is no address");
  at += 2;
  // Just one empty line is the separator; further ones belong to the text and are kept.
  if (at < lines.size() && lines[at].empty()) ++at;  // the empty line before the text

  result.lines = {"Date: " + date,
                  "Message-ID: " + bid,
                  "X-msgtype: " + type,
                  "From: " + from,
                  "To: " + to,
                  "Subject: " + title,
                  ""};
  result.lines.insert(result.lines.end(), lines.begin() + static_cast<std::ptrdiff_t>(at),
                      lines.end());
  // SplitForwardFile leaves the end line out of `lines`, so it is put back here.
  result.lines.emplace_back("/EX");
  result.ok = true;
  return result;
}

bool ReplyNumber(std::string_view name, std::uint16_t& number) {
  constexpr std::string_view kPrefix = kReplyStem;
  if (name.size() <= kPrefix.size() || !EqualsNoCase(name.substr(0, kPrefix.size()), kPrefix)) {
    return false;
  }
  std::string_view text = name.substr(kPrefix.size());
  // The server pads a number to three places in front of its sign: -9 is
  // "0-9", -10 is "-10".
  while (text.size() > 1 && text.front() == '0' && text[1] != '-') text.remove_prefix(1);
  // After the loop a leading zero with something behind it can only stand before the sign: "0-9"
  // becomes "-9", whereas "000" has shrunk to "0" and keeps its digit.
  if (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return false;
  // Read back as the server reads it: in 16-bit arithmetic.
  std::uint16_t value = 0;
  // Longer numbers wrap at 65536 instead of failing: "65546" is read as 10.
  for (const char c : text) value = static_cast<std::uint16_t>(value * 10u + (c - '0'));
  number = negative ? static_cast<std::uint16_t>(0u - value) : value;
  return true;
}

std::vector<std::string> ImportOrder(const std::vector<std::string>& names) {
  struct Reply {
    std::uint16_t number;
    std::string name;
  };
  std::vector<Reply> replies;
  std::vector<std::string> reports;
  for (const std::string& name : names) {
    std::uint16_t number = 0;
    if (ReplyNumber(name, number)) {
      replies.push_back({number, name});
    } else if (EqualsNoCase(name, kReportFileName)) {
      reports.push_back(name);
    }
  }
  // Unsigned order puts -32768 to -1 (32768 to 65535) after 32767, as the server counts. The name
  // settles equal numbers such as "server.7" and "server.007", so the order does not depend on the
  // order of the input.
  std::sort(replies.begin(), replies.end(), [](const Reply& a, const Reply& b) {
    if (a.number != b.number) return a.number < b.number;
    return a.name < b.name;
  });
  // The server numbers on from its last reply and past 32767 goes on from
  // -32768: the numbers lie on a circle. The run it made them in begins
  // after the widest gap between two numbers present.
  std::size_t first = 0;
  std::uint32_t widest = 0;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    // For the first reply this is the last one, which closes the circle.
    const std::uint16_t before = replies[(i + replies.size() - 1) % replies.size()].number;
    // Without this, two names with one number would show a gap of 65535, the widest possible, and
    // the run could be split between them.
    if (replies.size() > 1 && replies[i].number == before) continue;  // one number, two names
    // Counts the missing numbers in between, modulo 65536. With 1, 2, 65534 and 65535 present, the
    // gap before 1 is 1 (the missing 0) and the gap before 65534 is 65531, so the order becomes
    // 65534, 65535, 1, 2.
    const std::uint32_t gap = static_cast<std::uint16_t>(replies[i].number - before - 1u);
    if (gap > widest) {
      widest = gap;
      first = i;
    }
  }
  std::rotate(replies.begin(), replies.begin() + static_cast<std::ptrdiff_t>(first), replies.end());
  std::sort(reports.begin(), reports.end());
  std::vector<std::string> order;
  for (const Reply& reply : replies) order.push_back(reply.name);
  order.insert(order.end(), reports.begin(), reports.end());
  return order;
}

PreparedReply PrepareReply(std::string_view bytes) {
  struct Line {
    std::string_view text;
    std::string_view end;  // "\r\n", "\n", or nothing after the last line
  };
  std::vector<Line> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lf = bytes.find('\n', at);
    const std::size_t stop = lf == std::string_view::npos ? bytes.size() : lf;
    // A CR counts as part of the line end only when an LF follows. The test `stop > at` keeps an
    // empty line from looking at the byte before its own start.
    const std::size_t textEnd =
        stop > at && lf != std::string_view::npos && bytes[stop - 1] == '\r' ? stop - 1 : stop;
    const std::size_t next = lf == std::string_view::npos ? bytes.size() : lf + 1;
    lines.push_back({bytes.substr(at, textEnd - at), bytes.substr(textEnd, next - textEnd)});
    at = next;
  }
  PreparedReply reply;
  if (lines.empty()) {
    reply.problem = "it is empty";
    return reply;
  }
  // Checked before any byte is written, so a reply that is held back returns with `bytes` empty.
  if (!IsBbsEndLine(lines.back().text)) {
    reply.problem = "its last line is not /EX";
    return reply;
  }
  // Leaves out the last line, the one place where a leading "/" must survive. An "/EX" in an
  // earlier line goes out as " /EX".
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string_view text = lines[i].text;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t take = kBbsPieceBytes;
      if (text[at] == '/') {
        reply.bytes += ' ';
        // The blank takes one of the 79 places, so only 78 bytes of text fit. This keeps `at` in
        // step with the pieces the BBS will cut: after a blank, the next piece starts at byte 78
        // of the line, and that byte is the one to test for "/".
        --take;
        ++reply.defused;
      }
      reply.bytes += text.substr(at, take);
      at += take;
    }
    reply.bytes += lines[i].end;
  }
  // The end marker is in the first three bytes, so the cut cannot lose it.
  reply.bytes += lines.back().text.substr(0, kBbsPieceBytes);
  reply.bytes += lines.back().end;
  return reply;
}

}  // namespace krv::fbb

namespace krv::fbb {

namespace {

bool IsLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c);
}

bool IsCallsign(std::string_view call) {
  const std::size_t dash = call.find('-');
  const std::string_view base = call.substr(0, dash);
  if (base.empty() || base.size() > 6) return false;
  bool digit = false;
  for (const char c : base) {
    if (!IsLetterOrDigit(c)) return false;
    digit = digit || IsDigit(c);
  }
  // A callsign needs at least one digit; "SYSOP" is the one base accepted without.
  if (!digit && !EqualsNoCase(base, "SYSOP")) return false;
  if (dash == std::string_view::npos) return true;
  const std::string_view ssid = call.substr(dash + 1);
  // One or two digits with no leading zero: "0" and "15" pass, "05" is refused here and "16" by
  // the limit below. With only digits left, stoi cannot throw.
  if (ssid.empty() || ssid.size() > 2 || !IsDigit(ssid[0]) ||
      (ssid.size() == 2 && (!IsDigit(ssid[1]) || ssid[0] == '0'))) {
    return false;
  }
  return std::stoi(std::string(ssid)) <= 15;
}

bool IsRoute(std::string_view route) {
  if (route.empty()) return false;
  std::size_t begin = 0;
  // `<=` gives a trailing dot one more round, in which the part is empty and the route is refused.
  // Without a trailing dot, `begin` ends one past the size and the loop stops.
  while (begin <= route.size()) {
    std::size_t end = route.find('.', begin);
    if (end == std::string_view::npos) end = route.size();
    const std::string_view part = route.substr(begin, end - begin);
    if (part.empty()) return false;
    for (const char c : part) {
      if (!IsLetterOrDigit(c) && c != '#' && c != '-' && c != '_') return false;
    }
    begin = end + 1;
  }
  // The first part must name a station: "JA1XYZ.#13.JPN.AS" passes, "JPN.AS" does not, as "JPN"
  // holds no digit.
  return IsCallsign(route.substr(0, route.find('.')));
}

bool IsSender(std::string_view call, const std::vector<std::string>& senders) {
  for (const std::string& sender : senders) {
    if (EqualsNoCase(call, sender)) return true;
  }
  return false;
}

}  // namespace

std::string SendLineProblem(std::string_view bytes, const std::vector<std::string>& senders,
                            bool report) {
  const std::size_t lf = bytes.find('\n');
  std::string_view line = bytes.substr(0, lf);
  // The piece the BBS reads holds the CR too.
  if (line.size() > kBbsPieceBytes) {
    return "its first line, the BBS's send command, is longer than the BBS's " +
           std::to_string(kBbsPieceBytes) + "-byte line (a home BBS address too long to answer)";
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string> words = Words(line);
  // Joining the words with single blanks must give the line back, so a leading, trailing or
  // doubled blank shows up as a difference.
  const std::string joined = [&] {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
  }();
  if (joined != line) return "its first line is not a send command of the server (blanks)";
  // These are extra forms for the report only; one that matches neither still has to pass the
  // ordinary checks below. The command must be in capitals, while SYSOP and the sender may be in
  // any case.
  if (report && words.size() >= 2 && words[0] == "SP" && EqualsNoCase(words[1], "SYSOP") &&
      (words.size() == 2 ||
       (words.size() == 4 && words[2] == "<" && IsSender(words[3], senders)))) {
    return "";
  }
  // The word count is tested first, which makes the fixed indexes here and below valid, also for
  // an empty line with no words. "SP JA1ABC @ JA1XYZ.#13.JPN.AS < JA1SRV" has the right shape.
  if (words.size() != 6 || words[0] != "SP" || words[2] != "@" || words[4] != "<") {
    return "its first line is not the server's send command \"SP CALL @ ROUTE < SENDER\"";
  }
  if (!IsCallsign(words[1])) return "its first line sends to \"" + words[1] + "\", no callsign";
  if (!IsRoute(words[3])) return "its first line routes by \"" + words[3] + "\", no BBS address";
  if (!IsSender(words[5], senders)) {
    return "its first line sends from \"" + words[5] + "\", not from the server's callsign";
  }
  return "";
}

}  // namespace krv::fbb
