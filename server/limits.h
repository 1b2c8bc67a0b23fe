// LIMITS.SV, the station's limits: a small text file of "KEY VALUE" lines
// beside KRV.SV, each key optional, with its default when the key or the
// whole file is absent.
//
// A line with ";" in its first column is a comment; a line of blanks only
// is skipped. Every other line is a key and one value, separated by blanks
// or tabs (blanks around them do not count). Keys are matched without
// regard to case; a value is a whole number in decimal digits within the
// key's range. An unknown key is ignored (the check warns of it: a key of a
// later version, or a misspelt one); a key given twice counts with its last
// line (a warning too). A known key without a value, with more than one, or
// with a value outside its range is an error: the run refuses to start with
// exit code 2, and the check says why.
#ifndef KRV_SERVER_LIMITS_H_
#define KRV_SERVER_LIMITS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace krv {

struct ServerConfig;

constexpr std::uint64_t kDefaultRepliesPerMessage = 250;
// What a 1200-baud channel carries for its users: 64 KiB a sender, 1 MiB
// the station, a day.
constexpr std::uint64_t kDefaultBytesPerSenderADay = 65536;
constexpr std::uint64_t kDefaultBytesPerStationADay = 1048576;
// The largest share a key takes: 2^63 - 1 bytes.
constexpr std::uint64_t kMostBytesADay = 9223372036854775807ULL;

struct StationLimits {
  // REPLIES_PER_MESSAGE: the most reply files one message may make (see
  // server/reply_cap.h); from 1 to 32767: no value turns the cap off.
  std::uint64_t repliesPerMessage = kDefaultRepliesPerMessage;
  // BYTES_PER_SENDER_A_DAY, BYTES_PER_STATION_A_DAY: the day's shares of
  // what the File server sends (server/share.h); 0 is no limit.
  std::uint64_t bytesPerSenderADay = kDefaultBytesPerSenderADay;
  std::uint64_t bytesPerStationADay = kDefaultBytesPerStationADay;
};

// A key of LIMITS.SV: its name, its range and its place in StationLimits.
struct LimitKey {
  const char* name;
  std::uint64_t least;
  std::uint64_t most;
  std::uint64_t StationLimits::*field;
  const char* meaning;  // «replies per message», as the check shows it
};

// Every key the station knows, in the order the check shows them.
const std::vector<LimitKey>& LimitKeys();

struct LimitsFinding {
  bool error = false;  // false: a warning
  int line = 0;
  std::string text;
};

// What LIMITS.SV gave: the limits (defaults where it says nothing), the
// line each key was read from (0: its default), and what is wrong.
struct LimitsFile {
  bool present = false;
  StationLimits limits;
  std::vector<int> keyLines;  // by the place of the key in LimitKeys()
  std::vector<LimitsFinding> findings;
};

// The limits of `lines`, the file's lines in order (the first is line 1).
LimitsFile ParseLimits(const std::vector<std::string>& lines);

// Reads LIMITS.SV in the current directory into `file`: 0, or the errno
// that kept it from being opened (a missing file is none: the defaults).
// A failed read ends the run, as for every text file.
int ReadLimitsFile(LimitsFile& file);

// Fills config.limits from LIMITS.SV, or ends the run: with the errno when
// it cannot be opened, with exit code 2 and the first error's line and text
// when a key is wrong. Prints nothing: warnings are the check's.
void ReadStationLimits(ServerConfig& config);

}  // namespace krv

#endif  // KRV_SERVER_LIMITS_H_
