#include "platform/file_ops_report.h"

#include <utility>

namespace platform {
namespace {

FileOpSink& Sink() {
  static FileOpSink sink;
  return sink;
}

}  // namespace

FileOpSink SetFileOpSink(FileOpSink sink) {
  FileOpSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

bool FileOpsReported() {
  return static_cast<bool>(Sink());
}

void ReportFileOp(const FileOp& op) {
  if (Sink()) Sink()(op);
}

}  // namespace platform
