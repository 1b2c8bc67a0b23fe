// Micro benchmarks: the register's ReadUser and WriteUser beside the floor
// of reading the whole register with one read call, ExpandLine, and the
// text reader beside the floor of reading its file with one read call, on
// lines of 60 bytes and on 100 MB of large messages.
//
// The register is searched for its last callsign, the worst case of a
// linear search; a search should cost at most twice the floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/station_register.h"
#include "platform/text_reader.h"
#include "register/register.h"
#include "server/run_context.h"
#include "server/templates.h"
#include "support/fixed_names.h"
#include "support/numbers.h"

namespace krv {

namespace {

namespace fs = std::filesystem;

const fs::path& Root() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "krv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return root;
}

// Makes the current directory one that holds a register of `records`.
void UseRegister(long records) {
  const fs::path dir = Root() / ("reg" + std::to_string(records));
  if (!fs::exists(dir / kRegisterName)) {
    fs::create_directories(dir);
    std::ofstream(dir / kRegisterName, std::ios::binary) << StationRegister(records);
  }
  fs::current_path(dir);
}

const RegisterSettings kSettings{.notServedMarker = kNotServedMarker, .defaultInvoice = false};

// The floor: open, one read of the whole file, close.
std::size_t ReadWhole(const char* name, std::string& buffer) {
  const int fd = ::open(name, O_RDONLY);
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  return static_cast<std::size_t>(n);
}

void BM_RegisterFloor(benchmark::State& state) {
  UseRegister(state.range(0));
  std::string buffer(state.range(0) * kRecordSize + 1, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(ReadWhole(kRegisterName, buffer));
}

void BM_ReadUser(benchmark::State& state) {
  UseRegister(state.range(0));
  const std::string last = StationCallsign(state.range(0) - 1);
  for (auto _ : state) benchmark::DoNotOptimize(ReadUser(last, kSettings));
}

void BM_WriteUser(benchmark::State& state) {
  UseRegister(state.range(0));
  const std::string last = StationCallsign(state.range(0) - 1);
  const UserValues values{.vacationCount = 1,
                          .fileServerCount = 2,
                          .firstDate = "260101",
                          .lastDate = {},
                          .invoiceOn = false,
                          .excludedUser = false};
  for (auto _ : state) WriteUser(last, values, kSettings);
}

void BM_ReadUserWriteUser(benchmark::State& state) {
  UseRegister(state.range(0));
  const std::string last = StationCallsign(state.range(0) - 1);
  for (auto _ : state) {
    UserValues v = ReadUser(last, kSettings);
    v.fileServerCount = PlusOne(v.fileServerCount);
    WriteUser(last, v, kSettings);
  }
}

BENCHMARK(BM_RegisterFloor)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ReadUser)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_WriteUser)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ReadUserWriteUser)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_ExpandLine(benchmark::State& state) {
  RunContext ctx;
  ctx.message.header.fromCall = "JA1ABC";
  ctx.message.header.fromBbs = "JA1XYZ.#13.JPN.AS";
  ctx.message.header.toCall = "KRV";
  ctx.message.header.msgSubject = "a subject of some length";
  ctx.message.header.msgDate = "260101";
  const std::string line = "SP $t @ $h < $f  Re: $S of $D, reply $c of $m ($r) v$v $x";
  for (auto _ : state)
    benchmark::DoNotOptimize(ExpandLine(ctx.config, ctx.message, ctx.command, line));
}
BENCHMARK(BM_ExpandLine);

// A text file of 16 MiB in lines of 60 bytes with CR LF.
const char* LargeText() {
  static const std::string name = [] {
    const fs::path path = Root() / "large.txt";
    std::string text;
    const std::string line = std::string(60, 'x') + "\r\n";
    while (text.size() < (16u << 20)) text += line;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }();
  return name.c_str();
}

void BM_TextReader(benchmark::State& state) {
  const char* name = LargeText();
  for (auto _ : state) {
    platform::TextReader reader;
    if (reader.Open(name) != 0) std::abort();
    std::size_t bytes = 0;
    while (!reader.AtEnd()) bytes += reader.ReadLine().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * fs::file_size(name));
}
BENCHMARK(BM_TextReader)->Unit(benchmark::kMillisecond);

void BM_TextFloor(benchmark::State& state) {
  const char* name = LargeText();
  std::string buffer(fs::file_size(name) + 1, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(ReadWhole(name, buffer));
  state.SetBytesProcessed(state.iterations() * fs::file_size(name));
}
BENCHMARK(BM_TextFloor)->Unit(benchmark::kMillisecond);

// Large input: 100 MB of mail, 1,000 messages of 100 KB each (a header,
// then body lines of 70 bytes with CR LF), as an input mail file holds it.
const char* LargeInput() {
  static const std::string name = [] {
    const fs::path path = Root() / "large-input.txt";
    std::string message =
        "Date: 260101\r\nMessage-ID: 1@JA1XYZ\r\nX-msgtype: P\r\nFrom: J00001@JA1XYZ\r\n"
        "To: KRV@JA1XYZ\r\nSubject: a large one\r\n\r\n";
    const std::string line = std::string(70, 'y') + "\r\n";
    while (message.size() < 100 * 1000) message += line;
    message += "/EX\r\n";
    std::string text;
    text.reserve(1000 * message.size());
    for (int i = 0; i < 1000; ++i) text += message;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }();
  return name.c_str();
}

// Goal: 1 GB/s or more, the file in memory (the page cache).
void BM_LargeInputReadLine(benchmark::State& state) {
  const char* name = LargeInput();
  for (auto _ : state) {
    platform::TextReader reader;
    if (reader.Open(name) != 0) std::abort();
    std::size_t bytes = 0;
    while (!reader.AtEnd()) bytes += reader.ReadLine().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * fs::file_size(name));
}
BENCHMARK(BM_LargeInputReadLine)->Unit(benchmark::kMillisecond);

void BM_LargeInputReadLineView(benchmark::State& state) {
  const char* name = LargeInput();
  for (auto _ : state) {
    platform::TextReader reader;
    if (reader.Open(name) != 0) std::abort();
    std::size_t bytes = 0;
    while (!reader.AtEnd()) bytes += reader.ReadLineView().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * fs::file_size(name));
}
BENCHMARK(BM_LargeInputReadLineView)->Unit(benchmark::kMillisecond);

// The floor: the same file read in blocks of 64 KiB, nothing looked at.
void BM_LargeInputFloor(benchmark::State& state) {
  const char* name = LargeInput();
  std::string buffer(64 * 1024, '\0');
  for (auto _ : state) {
    const int fd = ::open(name, O_RDONLY);
    std::size_t bytes = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += n;
    ::close(fd);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * fs::file_size(name));
}
BENCHMARK(BM_LargeInputFloor)->Unit(benchmark::kMillisecond);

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
