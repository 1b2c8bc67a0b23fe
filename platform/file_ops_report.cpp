#include "platform/file_ops_report.h"

#include <utility>

#include "platform/paths.h"

namespace platform {
namespace {

FileOpSink& Sink() {
  static FileOpSink sink;
  return sink;
}

// Marks the reported names of unnamed files: no file of a station has it.
constexpr std::string_view kUnnamedMark = "\x01unnamed.";

}  // namespace

FileOpSink SetFileOpSink(FileOpSink sink) {
  FileOpSink previous = std::move(Sink());
  Sink() = std::move(sink);
  detail::fileOpsReported = static_cast<bool>(Sink());
  return previous;
}

void ReportFileOp(const FileOp& op) {
  if (Sink()) Sink()(op);
}

void detail::ReportNow(FileOp::Kind kind, std::string_view path, std::uint64_t offset,
                       std::string_view bytes, std::string_view target) {
  // A file opened before the sink was installed has no path to report.
  if (path.empty() && kind != FileOp::Kind::kSyncfs) return;
  FileOp op;
  op.kind = kind;
  op.path = path;
  op.target = target;
  op.offset = offset;
  op.bytes = bytes;
  ReportFileOp(op);
}

std::string UnnamedFileName(const std::string& directory) {
  static std::uint64_t made = 0;
  return directory + "/" + std::string(kUnnamedMark) + std::to_string(++made);
}

bool IsUnnamedFileName(std::string_view path) {
  const std::string name = SplitName(std::string(path), Separators::kHost).rest;
  return std::string_view(name).substr(0, kUnnamedMark.size()) == kUnnamedMark;
}

}  // namespace platform
