// The command a refused program names: pasted into a shell, it runs the
// same program with the same arguments as the station's owner.
#include "support/station_owner.h"

#include <gtest/gtest.h>

namespace krv {
namespace {

TEST(StationOwner, TheCommandAsTheOwnerQuotesEachWordForTheShell) {
  platform::StationOwner named;
  named.uid = 1001;
  named.gid = 1002;
  named.name = "kx";
  platform::StationOwner unnamed = named;
  unnamed.name.clear();
  struct Case {
    const platform::StationOwner& owner;
    std::string argv0;
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {named, "krv-server", {"-N"}, "runuser -u kx -- krv-server -N"},
      {named, "/usr/bin/qormedit", {}, "runuser -u kx -- /usr/bin/qormedit"},
      {unnamed,
       "./krv-otp",
       {"init", "--png", "it's me.png", "", "$(x)"},
       "setpriv --reuid=1001 --regid=1002 --clear-groups -- ./krv-otp init --png 'it'\\''s me.png' "
       "'' '$(x)'"},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandAsOwner(c.owner, c.argv0, c.args), c.line);
}

}  // namespace
}  // namespace krv
