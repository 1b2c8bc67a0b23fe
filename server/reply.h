// Reply files in the output directory, held files in the hold directory,
// and the appendices that the File server's commands ask for.
#ifndef KRV_SERVER_REPLY_H_
#define KRV_SERVER_REPLY_H_

#include <string>
#include <string_view>
#include <vector>

#include "server/command_state.h"
#include "server/message.h"
#include "server/run_files.h"
#include "server/server_config.h"

namespace krv {

// NNN: at least three digits, zero-filled.
std::string ReplyNumberText(Int16 number);
// The same bytes, made in `room` without an allocation, for the numbering's
// searches that look at many numbers.
struct ReplyNumberRoom {
  char bytes[8];
};
std::string_view ReplyNumberTextIn(Int16 number, ReplyNumberRoom& room);
// The number of a file name: the whole text after its first dot, read with
// TextToInt; nothing when it is empty or not a number.
bool NumberOfFileName(const std::string& name, Int16& number);

// outputDir + "server." + NNN, advancing numbers.last. The first call of
// a run scans the output directory for the highest number; every call steps
// past each number whose name or pending name exists, as the names read
// once into `numbers` tell (read again after the copy was dropped). No free
// number ends the run with EEXIST.
std::string NextReplyFileName(const std::string& outputDir, ReplyNumbers& numbers);
// The same for a reply, invoice or copy the run makes there: where the
// journal keeps the table of the folder's replies, it holds durably that
// the run may make the name before this returns (Journal::MayMakeReplies),
// taking the free numbers that follow with it, so that a record serves
// many replies.
std::string NextOutputReplyName(RunFiles& files, const std::string& outputDir);
// Enters into the kept names of the output directory that the file `name`
// (a name within it) now exists, or no longer does.
void EnterReplyName(ReplyNumbers& numbers, const std::string& name, bool exists);

// False for a callsign (cut to 6) holding "\", "/", ":", ".." or a byte
// from 0 to 31: it names no held file.
bool CallsignNamesHeldFile(const std::string& callsign);
// holdDir + callsign cut to 6 + "." + NNN.
std::string HeldFileName(const std::string& holdDir, const std::string& callsign, Int16 number);
// The next held file of `callsign`, numbered as the replies are: past the
// highest number found and every name in use; sets heldNumber. Only for a
// callsign for which CallsignNamesHeldFile is true.
std::string NextHeldFileName(const std::string& holdDir, const std::string& callsign,
                             Int16& heldNumber);

// The path of the first directory with `letter`, or the empty text.
std::string FindDirectory(const std::vector<DirectoryEntry>& directoryList, char letter);

// Removes the pending reply names (".server.NNN") that an earlier run left
// in the output directory when it ended half-way. Called after the
// journal's open has renamed those its last record names: every other one
// under a number the journal says the run may have made belongs to a
// message the journal does not count as handled, which this run handles
// again. Other pending names stay. A journal that does not say (none, a
// record of an earlier build or of another prefix, or of a run whose
// output folder could not be read and which renamed its replies at each
// commit): every pending name goes, as pending names of a build before the
// journal's numbers did.
void RemovePendingReplies(const std::string& outputDir, Journal& journal);
// Removes the replies ("server.NNN" of the output prefix, regular files)
// that the journal's reply table does not hold and that the run may have
// made (Journal::MayMakeReplies; with a table of an earlier build that does
// not say, every one): linked by messages after the handled point, which
// this run answers again. Every other name stays. Then the table is that
// of the names left, with no number taken, and durable before this run
// gives a number again. Without a table nothing is removed; without a
// readable folder the run has no table, and its replies are renamed into
// place at each commit.
void RemoveUncommittedReplies(const std::string& outputDir, Journal& journal);
// The reply `name` of the output directory joins the table with its message.
void StageOutputReply(Journal& journal, const std::string& outputDir, const std::string& name);
// Gives every held file of `holdDir` set aside by S (Journal::AsideName)
// of a message that was not committed its name back (the journal's open has removed those of
// committed messages). One whose name is taken again stays set aside.
void RestoreUnsentHeldFiles(const std::string& holdDir);

// Where a reply goes: the output directory, which the BBS imports, or the
// hold directory, as the sender's next held file.
enum class ReplyPlace { kOutputDirectory, kHoldDirectory };

// A reply of the message in progress, made final with its message's group.
// In the output directory, where the journal's table of replies tells a
// restart whether its message was committed, it gets its own name when it
// is whole (`linkedAtOnce`); elsewhere it is under its pending name from
// the start and renamed into place at the commit.
bool ReplyLinkedAtOnce(const Journal& journal, const std::string& outputDir, ReplyPlace place);
[[nodiscard]] int CreateStagedReply(platform::TextWriter& out, const std::string& name,
                                    bool linkedAtOnce);
// Completes the reply `name` of `out` and stages what makes it final; a
// failure ends the run.
void CompleteStagedReply(RunFiles& files, const std::string& outputDir, platform::TextWriter& out,
                         const std::string& name, bool linkedAtOnce);

// Writes one reply from `templateName` to the sender of `message`, its
// macros expanded from `message`, `command` and `config`. Sets the command
// letter (and for a held file the held number), logs and counts the reply.
// False when no file was made: a held file for a callsign that names none,
// or a reply past the message's cap (server/reply_cap.h).
bool WriteReply(const ServerConfig& config, const Message& message, CommandState& command,
                RunFiles& files, const std::string& templateName, ReplyPlace place);

}  // namespace krv

#endif  // KRV_SERVER_REPLY_H_
