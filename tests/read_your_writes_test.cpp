// A run sees its own effects: what a command made or removed earlier in a
// message, or in an earlier message of the same group (nothing is
// committed before the end of these runs), is seen by the later commands
// exactly as if it had been made directly. The model made directly: the
// effect's commands in a run of their own, then the observing commands in
// the next run. Both leave the same replies (but for the invoices, which
// count the commands of their message), byte for byte, and the same hold
// folder and file area.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

using testkit::CrLf;

struct Station : testkit::Station {
  explicit Station(bool hold, bool invoices = true) {
    config.comments = {"; test station"};
    config.holdFiles = hold ? "YES" : "NO";
    config.defaultInvoice = invoices ? "YES" : "NO";
    AddFileDirectory('A', "files/text/", "Text");
    // The spool cannot be a file area (the run refuses such a station): a
    // spool file's deletion is seen through the mailing, not a listing.
    AddFileDirectory('H', "hold/", "Held");
    AddFileDirectory('O', "out/", "Replies");
    config.replies[3] = "E3 $i #$N";
    TextFile("INVOICE.SV", {"#INVOICE", "$C", "#END"});
    TextFile("LIST.SV", {"#LIST", "$C"});
    TextFile("HELP.SV", {"#HELP"});
    TextFile("INFO.SV", {"#INFO"});
    TextFile("FILE.SV", {"#FILE $i", "$C"});
    File("PROCESS.BAT", "cp \"$1\" spool/\n");
    TextFile("files/text/NEWS.TXT", {"news"});
    TextFile("files/text/README.TXT", {"read me"});
    TextFile("hold/JA1ABC.001", {"held one"});
    TextFile("hold/JA1ABC.003", {"held three"});
  }

  void Run(const std::vector<std::vector<std::string>>& messages) {
    WriteConfig();
    std::vector<testkit::Message> mail;
    for (const std::vector<std::string>& body : messages) {
      testkit::Message m;
      m.date = "250101";
      m.from = "JA1ABC@JA1XYZ";
      m.to = "FILESRV@JA1XYZ";
      m.subject = "req";
      m.body = body;
      mail.push_back(m);
    }
    MailFile("fs.in", mail);
    testkit::RunOptions options;
    options.env["COMSPEC"] = "/bin/sh";
    const testkit::RunResult r = testkit::Station::Run({"-N"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  // What the runs left: the replies but the invoices (sorted), then the
  // names and bytes of the hold folder and the file area.
  std::string Left() const {
    std::vector<std::string> replies;
    for (const std::string& name : testkit::ListDir(dir / "out")) {
      const std::string text = testkit::ReadFile(dir / ("out/" + name));
      if (text.rfind("#INVOICE", 0) != 0) replies.push_back(text);
    }
    std::sort(replies.begin(), replies.end());
    std::string left;
    for (const std::string& r : replies) left += "reply: " + r + "\n";
    for (const char* folder : {"hold", "files/text"}) {
      for (const std::string& name : testkit::ListDir(dir / folder)) {
        left += std::string(folder) + "/" + name + ": " +
                testkit::ReadFile(dir / (std::string(folder) + "/" + name)) + "\n";
      }
    }
    return left;
  }
};

struct Effect {
  const char* what;
  bool hold;                       // KRV.SV's hold files
  std::vector<std::string> lines;  // the commands that make it
  bool sameMessage;                // it may come earlier in the observer's message
};

// Each command that looks at the station, after each effect ("!" runs at
// most once and commits the group before it runs: it sees what a barrier
// made final, which the model shows too).
const std::vector<std::vector<std::string>> kObservers = {
    {"WH"},
    {"WA"},
    {"FH JA1ABC.*"},
    {"FA *.TXT"},
    {"S 3"},
    {"S 1 3"},
    {"DH JA1ABC.003"},
    {"DA NEW.TXT"},
    {"DA README.TXT"},  // with hold files: the next number
    {"PA *.TXT README.TXT"},
    // What a command line sees of the hold folder, mailed from the spool.
    {"! ls_hold_>spool/LS.TXT Zq9pass"},
};

// What looks at the output folder, where S puts its copy (area O). Without
// invoices: the invoice of the effect's message is still being written
// when its own later commands look, while the model's is whole.
const std::vector<std::vector<std::string>> kOutputObservers = {
    {"WO"},
    {"FO server.*"},
    // Every name there, hidden ones too (a command line with "-" is no
    // command: no option).
    {"! echo_out/*_out/.[!.]*_>spool/LS.TXT Zq9pass"},
};

void ExpectAsIfMadeDirectly(const Effect& effect,
                            const std::vector<std::vector<std::string>>& observers = kObservers,
                            bool invoices = true) {
  for (const std::vector<std::string>& observer : observers) {
    for (const bool sameMessage : {true, false}) {
      if (sameMessage && !effect.sameMessage) continue;
      Station direct(effect.hold, invoices);
      direct.Run({effect.lines});
      direct.Run({observer});
      Station run(effect.hold, invoices);
      if (sameMessage) {
        std::vector<std::string> one = effect.lines;
        one.insert(one.end(), observer.begin(), observer.end());
        run.Run({one});
      } else {
        run.Run({effect.lines, observer});
      }
      EXPECT_EQ(run.Left(), direct.Left())
          << effect.what << ", then " << observer[0]
          << (sameMessage ? " in the same message" : " in the next message");
    }
  }
}

TEST(ReadYourWrites, AHeldFileSent) {
  ExpectAsIfMadeDirectly({"S 3 sends the highest held file", false, {"S 3"}, true});
  ExpectAsIfMadeDirectly({"S 1 sends a held file (holding on)", true, {"S 1"}, true});
  ExpectAsIfMadeDirectly({"S 3 sends the highest held file (holding on)", true, {"S 3"}, true});
}

// S's copy is under its own name at once, as any other reply of a folder
// the journal tables: a listing of the output folder in the same message
// shows it, and no pending name.
TEST(ReadYourWrites, AHeldFileSentSeenInTheOutputFolder) {
  ExpectAsIfMadeDirectly({"S 3 sends a held file", false, {"S 3"}, true}, kOutputObservers, false);
}

TEST(ReadYourWrites, ASpoolFileDeleted) {
  ExpectAsIfMadeDirectly(
      {"DA NEWS.TXT mails and deletes the spool file", false, {"DA NEWS.TXT"}, true});
}

TEST(ReadYourWrites, AReplyMade) {
  ExpectAsIfMadeDirectly({"H makes a reply", false, {"H"}, true});
}

TEST(ReadYourWrites, AFileUploaded) {
  // U takes the rest of its message: only an earlier message.
  ExpectAsIfMadeDirectly(
      {"U writes a file of area A", false, {"U files/text/NEW.TXT Zq9pass", "new"}, false});
}

// A held file made by D is under its own name at once.
TEST(ReadYourWrites, AHeldFileMade) {
  ExpectAsIfMadeDirectly({"DA NEWS.TXT holds the file", true, {"DA NEWS.TXT"}, true});
}

}  // namespace

}  // namespace krv
