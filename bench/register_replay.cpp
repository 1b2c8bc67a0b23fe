// The register's share of a whole run: in an empty directory, lays out the
// register of a generated station (M users) and makes the register calls of
// its N messages from S senders, ReadUser then WriteUser for each message as
// a service does, and prints the seconds that the calls took.
//   register_replay DIR N S M
// The whole-run benchmark subtracts this from the run's time to get the
// run's cost outside the register.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/station_register.h"
#include "register/register.h"
#include "support/fixed_names.h"
#include "support/numbers.h"

namespace krv {

int Main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: register_replay DIR N S M\n");
    return 2;
  }
  const long n = std::atol(argv[2]);
  const long senders = std::max(1L, std::atol(argv[3]));
  const long users = std::atol(argv[4]);
  std::filesystem::create_directories(argv[1]);
  std::filesystem::current_path(argv[1]);
  std::filesystem::remove(kRegisterName);
  if (users > 0) std::ofstream(kRegisterName, std::ios::binary) << StationRegister(users);
  const RegisterSettings settings{.notServedMarker = kNotServedMarker, .defaultInvoice = false};
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) {
    const std::string call = StationCallsign(i % senders);
    UserValues v = ReadUser(call, settings);
    v.vacationCount = PlusOne(v.vacationCount);
    WriteUser(call, v, settings);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.6f\n", took.count());
  return 0;
}

}  // namespace krv

int main(int argc, char** argv) {
  return krv::Main(argc, argv);
}
