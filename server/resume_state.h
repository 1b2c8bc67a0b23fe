// What a service carries from one message of its pass to the next, as the
// journal keeps it with the handled point: a pass resumed there goes on
// exactly as the uninterrupted pass would (the header values a missing
// header keeps, the command values a reply's macros show, the pass's error
// count and reply count, and the refused password, so that ending a run
// never buys a second guess).
#ifndef KRV_SERVER_RESUME_STATE_H_
#define KRV_SERVER_RESUME_STATE_H_

#include <string>

#include "server/command_parts.h"
#include "server/command_state.h"
#include "server/message.h"
#include "server/run_files.h"
#include "support/numbers.h"

namespace krv {

struct CarriedState {
  MessageHeader header;
  CommandState command;
  Int16 errorCount = 0;
  Int16 repliesMade = 0;
};

std::string EncodeCarriedState(const CarriedState& state);
// The same bytes, from the parts where the run keeps them.
std::string EncodeCarriedState(const MessageHeader& header, const CommandState& command,
                               Int16 errorCount, Int16 repliesMade);
// The state as tagged fields of the journal's codec (journal/fields.h):
// a field a later build adds is absent from an earlier one's bytes and
// keeps its default. `format` is the journal record's (ResumePoint): 1
// reads the fixed order of the earlier format. False (and `state`
// untouched) for bytes that are not a whole encoding.
bool DecodeCarriedState(const std::string& bytes, CarriedState& state, int format = 2);

// Opens the input mail of a pass at the point where the journal says it
// resumes (parts.files.resumePoint), and restores what the pass carried
// there into `parts` and `errorCount`. A failed open or move ends the run.
void OpenPassInput(MessageParts& parts, const std::string& path, Int16& errorCount);

// The message just read is handled: its staged effects join the journal's
// group, with the input handled up to the reader's offset, and the group
// is committed when it is due.
void EndOfMessage(const MessageHeader& header, const CommandState& command, RunFiles& files,
                  Int16 errorCount);

}  // namespace krv

#endif  // KRV_SERVER_RESUME_STATE_H_
