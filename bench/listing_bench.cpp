// W listings at the platform level (Google Benchmark): one listing of an
// area of 10,000 files, 100 listings of it searched anew each time as
// before, and 100 answered from the kept listing.
//
// Goal: 100 kept listings within 3x one listing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dir_search.h"

namespace krv {

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;
constexpr int kListings = 100;

const std::string& Area() {
  static const std::string area = [] {
    std::string pattern = (fs::temp_directory_path() / "krv-listing-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    for (int i = 0; i < kFiles; ++i) {
      std::ofstream(pattern + "/F" + std::to_string(100000 + i) + ".TXT")
          << std::string(static_cast<std::size_t>(i % 7) * 300, 'x');
    }
    return pattern + "/";
  }();
  return area;
}

std::size_t Entries(const std::vector<platform::FoundFile>& files) {
  std::size_t bytes = 0;
  for (const platform::FoundFile& file : files) bytes += file.name.size() + file.size;
  return bytes;
}

void BM_OneListing(benchmark::State& state) {
  const std::string pattern = Area() + "*.*";
  for (auto _ : state) benchmark::DoNotOptimize(Entries(platform::FindFiles(pattern)));
}
BENCHMARK(BM_OneListing)->Unit(benchmark::kMillisecond);

void BM_HundredListingsSearched(benchmark::State& state) {
  const std::string pattern = Area() + "*.*";
  for (auto _ : state) {
    for (int i = 0; i < kListings; ++i) {
      benchmark::DoNotOptimize(Entries(platform::FindFiles(pattern)));
    }
  }
}
BENCHMARK(BM_HundredListingsSearched)->Unit(benchmark::kMillisecond);

// A run's listings: a fresh copy, listed by the first of them; every mask
// as a W command gives it, half of them the whole area.
void BM_HundredListingsKept(benchmark::State& state) {
  const std::string all = Area() + "*.*";
  const std::string some = Area() + "F1000*.TXT";
  for (auto _ : state) {
    platform::DirectoryListings listings;
    for (int i = 0; i < kListings; ++i) {
      benchmark::DoNotOptimize(Entries(listings.Find(i % 2 == 0 ? all : some)));
    }
  }
}
BENCHMARK(BM_HundredListingsKept)->Unit(benchmark::kMillisecond);

}  // namespace

int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Area(), ec);
  return 0;
}

}  // namespace krv

int main(int argc, char** argv) {
  return krv::Main(argc, argv);
}
