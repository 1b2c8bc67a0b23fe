// A power-cut simulator: the file operations of a test are recorded, and
// from the record come the states a power cut could leave on disk, each
// as a file tree that a restart can run on.
//
// The model: an operation is durable once a sync covers it (syncfs covers
// everything before it; fsync of a file covers that file's data, fsync of
// a directory the names in it). Of the operations after that, any subset
// may have reached the disk that keeps each file's own operations in order
// (a per-file prefix: a file's data, a directory's names). So a rename may
// be on disk without the data of the file it names, and a write of one
// file without an earlier write of another, but never a file's later
// write without its earlier one. A crash may come after any operation, and
// the last write before it may be torn (only its first half made).
#ifndef KRV_TESTKIT_POWER_CUT_H_
#define KRV_TESTKIT_POWER_CUT_H_

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_ops_report.h"

namespace krv::testkit {

// Files by path relative to the tree's root, and the directories in it.
struct FileTree {
  std::map<std::string, std::string> files;
  std::set<std::string> dirs;
  bool operator==(const FileTree&) const = default;
};

// The tree under `root` (dot files included).
FileTree ReadTree(const std::string& root);
// Makes `tree` under `root`, which must be empty or missing.
void WriteTree(const FileTree& tree, const std::string& root);

// One recorded operation, with the file (inode) its data operations reach.
struct RecordedOp {
  platform::FileOp op;
  int inode = -1;  // data operations and fsync of a file
};

// Records every reported file operation from construction on, relative to
// the current directory (whose tree it takes as the start), until Stop or
// destruction; operations on paths outside that directory are left out.
// Write and Append are the test's own file writes, made and recorded, for
// what the platform does not report itself.
class PowerCutRecorder {
 public:
  PowerCutRecorder();
  ~PowerCutRecorder();
  PowerCutRecorder(const PowerCutRecorder&) = delete;
  PowerCutRecorder& operator=(const PowerCutRecorder&) = delete;

  void Stop();
  // Creates (or empties) `path` and writes `bytes`; appends `bytes`.
  void Write(const std::string& path, const std::string& bytes);
  void Append(const std::string& path, const std::string& bytes);

  const FileTree& start() const { return start_; }
  const std::vector<RecordedOp>& ops() const { return ops_; }

 private:
  void Note(const platform::FileOp& op);
  std::string InTree(const std::string& path) const;
  std::string root_;  // the current directory at the start
  FileTree start_;
  std::vector<RecordedOp> ops_;
  std::map<std::string, int> names_;  // live names -> inodes
  int nextInode_ = 0;
  bool recording_ = true;
};

// Every distinct state a power cut could leave after the recorded
// operations, at every crash point: all per-file prefixes where there are
// at most `perPoint` combinations at that point, otherwise those at the
// extremes and a fixed pseudo-random sample of `perPoint` more.
std::vector<FileTree> PowerCutStates(const FileTree& start, const std::vector<RecordedOp>& ops,
                                     std::size_t perPoint = 64);

}  // namespace krv::testkit

#endif  // KRV_TESTKIT_POWER_CUT_H_
