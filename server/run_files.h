// The files of a run: the input mail being read, the journal of how far
// it is handled (journal/journal.h), the log, the numbering
// of the replies written, what is kept of the station's files from one
// message to the next (server/kept_files.h) and the station lock.
#ifndef KRV_SERVER_RUN_FILES_H_
#define KRV_SERVER_RUN_FILES_H_

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "platform/dir_search.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"
#include "platform/unique_fd.h"
#include "register/register_index.h"
#include "server/run_ledger.h"
#include "server/transaction.h"
#include "support/bounded_text.h"
#include "support/numbers.h"

namespace krv {

// A template's text, line by line as the text reader gives it.
using TemplateLines = std::vector<std::string>;

// The numbering of the replies (server/reply.h). Under the station lock
// the output directory changes only through the run, so its names are read
// once and the numbers in use kept here; what the run itself makes or
// deletes there is entered as it happens, and the copy is read again after
// a batch file, U or "!".
struct ReplyNumbers {
  Int16 last = 0;  // 0: the output directory is not scanned yet
  bool namesKnown = false;
  platform::DirectoryIdentity folder;  // the directory the copy is of
  std::string stem;                    // what begins a reply's name there
  // By number + 32768: "server." + NNN exists, and its pending name.
  std::bitset<65536> named;
  std::bitset<65536> pending;
};

// The reply files of the message in progress, against the station's cap
// (server/reply_cap.h).
struct MessageReplies {
  std::uint64_t made = 0;
  bool capReached = false;  // one was refused: the rest of the message is not carried out
};

struct RunFiles {
  platform::TextReader inputMail;
  // Where the pass over inputMail resumes.
  ResumePoint resumePoint;
  // The one way a command makes an effect (server/transaction.h). It holds
  // the journal that stages every effect of a message until its group is
  // committed; the run's open, commit and end reach it through
  // server/run_journal.h.
  MessageTransaction transaction{*this};

  ReplyNumbers replyNumbers;
  Int16 repliesMade = 0;
  MessageReplies messageReplies;

  std::map<std::string, std::shared_ptr<const TemplateLines>> keptTemplates;
  RegisterIndex registerIndex;
  RunLedger ledger;                      // LEDGER.SV and the shares (server/share.h)
  platform::DirectoryListings listings;  // of the W and F listings
  // The folders in which a change of the run's own may change a kept
  // template: the station folder and the real folder of each one kept.
  std::vector<platform::DirectoryIdentity> templateFolders;
  // The folders of the files the run made or deleted, as written, each
  // identified once.
  std::vector<std::pair<std::string, platform::DirectoryIdentity>> changedFolders;

  // Held from the command line to the end of the process.
  platform::UniqueFd stationLock;
};

}  // namespace krv

#endif  // KRV_SERVER_RUN_FILES_H_
