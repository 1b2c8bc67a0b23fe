// krv-server's "--help" and "--version" texts.
#include "server/program_info.h"

#include "support/fixed_names.h"
#include "support/info_request.h"

namespace krv {

void AnswerServerInfoRequest(const std::vector<std::string>& args) {
  // "-h" alone is the usual spelling of "--help": read as that, so that
  // asking for help this way never stops the station.
  const bool shortHelp = args == std::vector<std::string>{"-h"};
  AnswerInfoRequest(shortHelp ? std::vector<std::string>{"--help"} : args, "krv-server",
                    "Usage: krv-server [-L] [-N]\n"
                    "       krv-server --check | --traffic [--png FILE] | --help | --version\n"
                    "Answers the BBS's exported mail (Vacation server and File server) in the\n"
                    "station directory, the current one, as configured in its KRV.SV.\n"
                    "\n"
                    "  -L          show the user register USER.SV and end\n"
                    "  -N          no progress lines (warnings and failures are still shown)\n"
                    "  --check     check the station and its KRV.SV, changing nothing\n"
                    "  --traffic   print the bytes the File server sent a day, the last 31 days;\n"
                    "              with --png FILE also draw them into the new image FILE\n"
                    "  --help      show this text and end (-h alone too)\n"
                    "  --version   show the version and end\n"
                    "\n"
                    "-L and -N are read in either case; any other word is an abnormal parameter\n"
                    "(exit code 2, which leaves the stop marker " +
                        std::string(kStopMarkerFileName) +
                        ").\n"
                        "Exit codes, the stop marker and the failure report " +
                        kReportFileName +
                        ": man krv-server.\n"
                        "KRV.SV: man 5 krv-server. The operator's guide: operator-guide.md in the\n"
                        "installation's share/doc/krv-server.\n");
}

}  // namespace krv
