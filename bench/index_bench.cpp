// The register index (Google Benchmark): building it for a run and looking
// up a run's senders, on a register of crafted callsigns (keys that collide
// under a fixed hash, crafted_callsigns.h) beside a random register of the
// same size, the build alone at 1,000 to 1,000,000 records, and the build
// that enters only the records of a run's expected senders.
//
// Goal: the crafted register within 2x the random one.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/crafted_callsigns.h"
#include "bench/station_register.h"
#include "register/register_index.h"
#include "register/user_record.h"
#include "support/fixed_names.h"

namespace krv {

namespace {

namespace fs = std::filesystem;

const fs::path& Root() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "krv-index-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return root;
}

std::vector<std::string> RandomCallsigns(std::size_t count) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::mt19937_64 random(4711);
  std::vector<std::string> calls(count, std::string(6, ' '));
  for (std::string& call : calls)
    for (char& c : call) c = kChars[random() % 36];
  return calls;
}

// Makes the current directory one that holds a register of `calls`.
void UseRegister(const std::string& name, const std::vector<std::string>& calls) {
  const fs::path dir = Root() / name;
  if (!fs::exists(dir / kRegisterName)) {
    fs::create_directories(dir);
    std::string bytes;
    for (const std::string& call : calls) {
      UserRecord record;
      record.callsign = call;
      record.firstDate = "260101";
      record.lastDate = "260101";
      bytes += EncodeRecord(record);
    }
    std::ofstream(dir / kRegisterName, std::ios::binary) << bytes;
  }
  fs::current_path(dir);
}

// One run's use: the index built, then 1,000 senders of the register and
// 1,000 new ones looked up.
void Run(benchmark::State& state, const std::vector<std::string>& calls) {
  std::vector<std::string> absent = RandomCallsigns(1000);
  for (std::string& call : absent) call[0] = '#';  // never a callsign of either register
  for (auto _ : state) {
    RegisterIndex index;
    if (!index.OpenRegister()) std::abort();
    std::size_t found = 0;
    for (std::size_t i = 0; i < 1000; ++i) {
      found += index.Lookup(calls[i * calls.size() / 1000]).found;
      found += index.Lookup(absent[i]).found;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(calls.size()));
}

void BM_IndexCrafted(benchmark::State& state) {
  static const std::vector<std::string> calls = CraftedCallsigns(state.range(0));
  if (calls.size() != static_cast<std::size_t>(state.range(0))) std::abort();
  UseRegister("crafted" + std::to_string(state.range(0)), calls);
  Run(state, calls);
}

void BM_IndexRandom(benchmark::State& state) {
  static const std::vector<std::string> calls = RandomCallsigns(state.range(0));
  UseRegister("random" + std::to_string(state.range(0)), calls);
  Run(state, calls);
}

BENCHMARK(BM_IndexCrafted)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexRandom)->Arg(100000)->Unit(benchmark::kMillisecond);

void UseStationRegister(long users) {
  const fs::path dir = Root() / ("station" + std::to_string(users));
  if (!fs::exists(dir / kRegisterName)) {
    fs::create_directories(dir);
    std::ofstream(dir / kRegisterName, std::ios::binary) << StationRegister(users);
  }
  fs::current_path(dir);
}

// The build alone on the station registers of the scaling table.
void BM_IndexBuild(benchmark::State& state) {
  UseStationRegister(state.range(0));
  for (auto _ : state) {
    RegisterIndex index;
    if (!index.OpenRegister()) std::abort();
    benchmark::DoNotOptimize(index.Lookup("J00000").found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IndexBuild)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The build of a run that expects range(1) senders spread over a register
// of range(0) users, and their lookups.
void BM_IndexBuildExpected(benchmark::State& state) {
  UseStationRegister(state.range(0));
  std::vector<std::string> senders;
  for (long i = 0; i < state.range(1); ++i) {
    senders.push_back(StationCallsign(i * (state.range(0) / state.range(1))));
  }
  for (auto _ : state) {
    RegisterIndex index;
    index.Expect(senders);
    if (!index.OpenRegister()) std::abort();
    std::size_t found = 0;
    for (const std::string& sender : senders) found += index.Lookup(sender).found;
    if (found != senders.size()) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IndexBuildExpected)
    ->Args({100000, 1000})
    ->Args({1000000, 1000})
    ->Args({1000000, 10000})
    ->Args({1000000, 40000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::current_path(fs::temp_directory_path());
  std::error_code ec;
  fs::remove_all(Root(), ec);
  return 0;
}

}  // namespace krv

int main(int argc, char** argv) {
  return krv::Main(argc, argv);
}
