// The files of a run: the input mail being read, the journal of how far
// it is handled (server/journal.h), the log, the numbering
// of the replies written, what is kept of the station's files from one
// message to the next (server/kept_files.h) and the station lock.
#ifndef KRV_SERVER_RUN_FILES_H_
#define KRV_SERVER_RUN_FILES_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/text_reader.h"
#include "platform/text_writer.h"
#include "platform/unique_fd.h"
#include "register/register_index.h"
#include "server/journal.h"
#include "support/bounded_text.h"
#include "support/numbers.h"

// A template's text, line by line as the text reader gives it.
using TemplateLines = std::vector<std::string>;

struct RunFiles {
  platform::TextReader inputMail;
  // Where the pass over inputMail resumes, and the journal that stages
  // every effect of a message until its group is committed.
  ResumePoint resumePoint;
  Journal journal;

  Int16 lastReplyNumber = 0;  // 0: the output directory is not scanned yet
  Int16 repliesMade = 0;

  std::map<std::string, std::shared_ptr<const TemplateLines>> keptTemplates;
  RegisterIndex registerIndex;

  // Held from the command line to the end of the process.
  platform::UniqueFd stationLock;
};

#endif  // KRV_SERVER_RUN_FILES_H_
