// The power-cut simulator: recording, the crash states, their trees.
#include "testkit/power_cut.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <utility>

#include "testkit/scratch.h"

namespace krv::testkit {
namespace {

namespace fs = std::filesystem;
using Kind = platform::FileOp::Kind;

// Works on the text of the path alone and does not look at the disk: "./a//b/" becomes "a/b". One
// spelling for each path matters, because names are compared as strings and used as map keys.
std::string Normal(const std::string& path) {
  if (path.empty()) return path;
  std::string n = fs::path(path).lexically_normal().generic_string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n.empty() ? "." : n;
}

// A bare name lies in ".", the same spelling InTree gives the root, so the sync of the root meets
// the operations on names directly in it.
std::string DirOf(const std::string& path) {
  const std::string parent = fs::path(path).parent_path().generic_string();
  return parent.empty() ? "." : parent;
}

bool IsSync(Kind kind) {
  return kind == Kind::kFsync || kind == Kind::kSyncfs;
}

// The per-file orders an operation belongs to: a file's data ("i"), a
// directory's names ("d").
std::vector<std::string> KeysOf(const RecordedOp& r) {
  const platform::FileOp& op = r.op;
  switch (op.kind) {
    case Kind::kWrite:
    case Kind::kTruncate:
      // The key is the inode and not the path, so writes before and after a rename stay in one
      // order.
      return {"i" + std::to_string(r.inode)};
    case Kind::kCreate:
    case Kind::kUnlink:
      return {"d" + DirOf(op.path)};
    case Kind::kRename:
    case Kind::kLink: {
      std::vector<std::string> keys = {"d" + DirOf(op.path)};
      // A rename or link between two directories changes both, so it takes part in both orders.
      if (DirOf(op.target) != DirOf(op.path)) keys.push_back("d" + DirOf(op.target));
      return keys;
    }
    case Kind::kFsync:
      // A file's sync covers its data but not its name: the create belongs to the "d" order and
      // may still be lost. Note leaves the inode unset for a known directory, which leads to the
      // "d" key here.
      return {r.inode >= 0 ? "i" + std::to_string(r.inode) : "d" + op.path};
    case Kind::kSyncfs:
      // No key is needed, because StatesAt treats this sync as covering everything before it.
      return {};
  }
  return {};
}

// Replays the operations marked in `included` on top of the start tree. Names and contents are
// kept apart, as on a disk, so bytes can survive without a name and then do not show in the
// result.
FileTree Materialize(const FileTree& start, const std::vector<RecordedOp>& ops,
                     const std::vector<bool>& included, int torn) {
  std::map<std::string, int> names;
  std::map<int, std::string> inodes;
  int inode = 0;
  for (const auto& [path, bytes] : start.files) {
    // This numbering has to agree with that of the PowerCutRecorder constructor, which counts the
    // same files in the same order; otherwise recorded inodes would point at the wrong contents.
    names[path] = inode;
    inodes[inode++] = bytes;
  }
  for (std::size_t i = 0; i < included.size(); ++i) {
    if (!included[i]) continue;
    const platform::FileOp& op = ops[i].op;
    switch (op.kind) {
      case Kind::kCreate:
        names[op.path] = ops[i].inode;
        inodes[ops[i].inode];
        break;
      case Kind::kWrite: {
        std::string& data = inodes[ops[i].inode];
        // A torn write keeps the first half of its bytes, rounded down: 2 of 5.
        const std::string bytes =
            static_cast<int>(i) == torn ? op.bytes.substr(0, op.bytes.size() / 2) : op.bytes;
        // A write beyond the end fills the gap with zeros: 3 bytes at offset 10 in a file of 4
        // make it 13 long. This also keeps replace within the string.
        if (data.size() < op.offset + bytes.size()) data.resize(op.offset + bytes.size(), '\0');
        data.replace(op.offset, bytes.size(), bytes);
        break;
      }
      case Kind::kTruncate:
        inodes[ops[i].inode].resize(op.offset, '\0');
        break;
      case Kind::kRename:
      case Kind::kLink: {
        const auto from = names.find(op.path);
        // The source name may be missing because its create was among the lost operations; then
        // there is nothing to rename or link.
        if (from == names.end()) break;
        names[op.target] = from->second;
        // Renaming a file to its own name must leave it in place, hence the comparison before the
        // erase.
        if (op.kind == Kind::kRename && op.target != op.path) names.erase(op.path);
        break;
      }
      case Kind::kUnlink:
        names.erase(op.path);
        break;
      case Kind::kFsync:
      case Kind::kSyncfs:
        break;
    }
  }
  FileTree tree;
  tree.dirs = start.dirs;
  for (const auto& [path, node] : names) {
    // An unnamed file shows only under the names it was linked to.
    if (!platform::IsUnnamedFileName(path)) tree.files[path] = inodes[node];
  }
  return tree;
}

// Gives a text by which equal trees are recognized. The length before the bytes keeps content from
// being mistaken for the next path. Directories are left out, since Materialize gives every state
// those of the start.
std::string Serialized(const FileTree& tree) {
  std::string s;
  for (const auto& [path, bytes] : tree.files) {
    s += path;
    s += '\0';
    s += std::to_string(bytes.size());
    s += '\0';
    s += bytes;
  }
  return s;
}

// The states of a crash right after the first `crash` operations.
void StatesAt(const FileTree& start, const std::vector<RecordedOp>& ops,
              const std::vector<std::vector<std::string>>& keys, std::size_t crash,
              std::size_t perPoint, std::set<std::string>& seen, std::vector<FileTree>& out) {
  // Which operations a later sync made durable.
  std::vector<bool> mandatory(crash, false);
  std::set<std::string> synced;
  bool all = false;
  // The walk goes backwards, so at each operation `synced` holds just the orders that a later sync
  // has reached.
  for (std::size_t i = crash; i-- > 0;) {
    const platform::FileOp& op = ops[i].op;
    if (op.kind == Kind::kSyncfs) all = true;
    // The first key is enough, because KeysOf gives exactly one for an fsync.
    if (op.kind == Kind::kFsync) synced.insert(keys[i][0]);
    if (IsSync(op.kind)) continue;
    bool covered = all;
    for (const std::string& k : keys[i]) covered = covered || synced.count(k) != 0;
    mandatory[i] = covered;
    // A sync of a directory or file covers what the operation changed in
    // its other orders too (a rename is in both directories).
    if (covered) {
      for (const std::string& k : keys[i]) synced.insert(k);
    }
  }
  // The operations free to be lost, by order.
  std::map<std::string, std::vector<std::size_t>> free;
  for (std::size_t i = 0; i < crash; ++i) {
    if (IsSync(ops[i].op.kind) || mandatory[i]) continue;
    // An operation in two directories is listed under both keys, so it counts in the cut of each.
    for (const std::string& k : keys[i]) free[k].push_back(i);
  }
  std::vector<std::string> order;
  std::vector<std::size_t> sizes;
  for (const auto& [k, list] : free) {
    order.push_back(k);
    sizes.push_back(list.size());
  }

  // Builds one state. cuts[k] tells how many of the free operations of order k survive, counted
  // from the oldest: a cut of 2 in three writes loses only the third.
  const auto emit = [&](const std::vector<std::size_t>& cuts, int torn) {
    std::map<std::string, std::size_t> cut;
    for (std::size_t k = 0; k < order.size(); ++k) cut[order[k]] = cuts[k];
    std::map<std::string, std::size_t> pos;
    std::set<std::string> closed;
    std::vector<bool> included(crash, false);
    for (std::size_t i = 0; i < crash; ++i) {
      if (IsSync(ops[i].op.kind)) continue;
      if (mandatory[i]) {
        included[i] = true;
        continue;
      }
      bool in = true;
      for (const std::string& k : keys[i]) {
        in = in && closed.count(k) == 0 && pos[k] < cut[k];
        // The position advances for lost operations too, so it stays in step with the lists in
        // `free`.
        ++pos[k];
      }
      included[i] = in;
      if (!in) {
        // A lost operation ends all its orders. If a rename between two directories is lost
        // through the one, later free changes in the other are lost as well.
        for (const std::string& k : keys[i]) closed.insert(k);
      }
    }
    if (torn >= 0 && !included[static_cast<std::size_t>(torn)]) return;
    FileTree tree = Materialize(start, ops, included, torn);
    // `seen` is shared by all crash points, so a tree that came up before is not added again.
    if (seen.insert(Serialized(tree)).second) out.push_back(std::move(tree));
  };

  std::vector<std::size_t> none(order.size(), 0);
  std::size_t total = 1;
  // Counts the combinations of cuts: orders with 2 and 3 free operations give 3 * 4 = 12. Once the
  // product is above perPoint it is no longer multiplied, as only that fact matters.
  for (const std::size_t s : sizes) total = total > perPoint ? total : total * (s + 1);
  if (total <= perPoint) {
    std::vector<std::size_t> cuts = none;
    // Counts through the cuts like an odometer with the first order turning fastest: sizes 1 and 2
    // give 00, 10, 01, 11, 02, 12. When all have gone back to 0 the loop ends; with no free order
    // it emits one state.
    for (;;) {
      emit(cuts, -1);
      std::size_t k = 0;
      while (k < cuts.size() && cuts[k] == sizes[k]) cuts[k++] = 0;
      if (k == cuts.size()) break;
      ++cuts[k];
    }
  } else {
    // Each order on its own at every cut, the others all lost or all made;
    // then a fixed sample.
    for (std::size_t k = 0; k < order.size(); ++k) {
      for (std::size_t v = 0; v <= sizes[k]; ++v) {
        std::vector<std::size_t> low = none;
        std::vector<std::size_t> high = sizes;
        low[k] = v;
        high[k] = v;
        emit(low, -1);
        emit(high, -1);
      }
    }
    // The seed is the crash point itself, so a repeated run draws the same sample and a failure
    // can be reproduced.
    std::mt19937 random(static_cast<unsigned>(crash));
    for (std::size_t n = 0; n < perPoint; ++n) {
      std::vector<std::size_t> cuts(order.size());
      for (std::size_t k = 0; k < order.size(); ++k) {
        cuts[k] = std::uniform_int_distribution<std::size_t>(0, sizes[k])(random);
      }
      emit(cuts, -1);
    }
  }
  // The last operation a torn write.
  if (crash > 0 && ops[crash - 1].op.kind == Kind::kWrite && ops[crash - 1].op.bytes.size() > 1) {
    // Everything before is kept, and only the last write is halved. Writes of a single byte are
    // passed over above, since half of one byte is none.
    emit(sizes, static_cast<int>(crash - 1));
  }
}

}  // namespace

FileTree ReadTree(const std::string& root) {
  FileTree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    // Paths are stored relative to the root and with "/", the same form the recorder uses for its
    // names.
    const std::string rel = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      tree.dirs.insert(rel);
    } else if (entry.is_regular_file()) {
      tree.files[rel] = ReadFile(entry.path().string());
    }
  }
  return tree;
}

// Nothing under the root is removed first, so the result equals the tree only if the root was
// empty or new.
void WriteTree(const FileTree& tree, const std::string& root) {
  fs::create_directories(root);
  for (const std::string& dir : tree.dirs) fs::create_directories(fs::path(root) / dir);
  for (const auto& [path, bytes] : tree.files) WriteFile((fs::path(root) / path).string(), bytes);
}

PowerCutRecorder::PowerCutRecorder()
    : root_(fs::current_path().lexically_normal().generic_string()), start_(ReadTree(".")) {
  // The start files get their numbers before anything is recorded; a later create takes the next
  // one.
  for (const auto& entry : start_.files) names_[entry.first] = nextInode_++;
  // The sink keeps a pointer to this object, so the recorder must stay where it is until Stop has
  // taken the sink out.
  platform::SetFileOpSink([this](const platform::FileOp& op) { Note(op); });
}

PowerCutRecorder::~PowerCutRecorder() {
  Stop();
}

void PowerCutRecorder::Stop() {
  // The flag makes a second call harmless: after an explicit Stop the destructor does not remove a
  // sink that was set since.
  if (recording_) platform::SetFileOpSink(nullptr);
  recording_ = false;
}

// `path` relative to the root, or "" when it lies outside.
std::string PowerCutRecorder::InTree(const std::string& path) const {
  // A relative path is read as starting at the root, so the process has to stay in the directory
  // in which the recorder was made.
  if (path.empty() || path[0] != '/') {
    const std::string n = Normal(path);
    // The slash in "../" matters: a name such as "..x" lies inside the tree.
    return n == ".." || n.rfind("../", 0) == 0 ? std::string() : n;
  }
  const std::string n = Normal(path);
  if (n == root_) return ".";
  // The slash after the root is checked so that, with the root "/tmp/a", the path "/tmp/ab/x"
  // counts as outside.
  if (n.size() > root_.size() && n.compare(0, root_.size(), root_) == 0 && n[root_.size()] == '/') {
    return n.substr(root_.size() + 1);
  }
  return std::string();
}

void PowerCutRecorder::Note(const platform::FileOp& reported) {
  if (!recording_) return;
  RecordedOp r;
  r.op = reported;
  // The states are trees under the root: what the process did elsewhere
  // (a temporary file of its own, say) is not theirs.
  if (reported.kind != Kind::kSyncfs) {
    r.op.path = InTree(reported.path);
    if (r.op.path.empty()) return;
  }
  if (reported.kind == Kind::kRename || reported.kind == Kind::kLink) {
    r.op.target = InTree(reported.target);
    if (r.op.target.empty()) {
      // A link to a place outside leaves the names in the tree as they were, so there is nothing
      // to record.
      if (reported.kind == Kind::kLink) return;
      r.op.kind = Kind::kUnlink;  // renamed out of the tree
    }
  }
  platform::FileOp& op = r.op;
  const auto inodeOf = [this](const std::string& path) {
    const auto found = names_.find(path);
    if (found != names_.end()) return found->second;
    return names_[path] = nextInode_++;  // a file made before the start
  };
  switch (op.kind) {
    case Kind::kCreate:
      // A create gets a fresh number even where the name was in use, so new writes do not mix with
      // the old file's data.
      r.inode = nextInode_++;
      names_[op.path] = r.inode;
      break;
    case Kind::kWrite:
    case Kind::kTruncate:
      r.inode = inodeOf(op.path);
      break;
    case Kind::kRename:
    case Kind::kLink:
      r.inode = inodeOf(op.path);
      // The target now leads to the same inode, so later writes under the new name continue the
      // order of the old one.
      names_[op.target] = r.inode;
      if (op.kind == Kind::kRename) names_.erase(op.path);
      break;
    case Kind::kUnlink:
      names_.erase(op.path);
      break;
    case Kind::kFsync:
      // For the root and the directories of the start tree the inode stays unset, by which KeysOf
      // tells them from files.
      if (op.path != "." && start_.dirs.count(op.path) == 0) r.inode = inodeOf(op.path);
      break;
    case Kind::kSyncfs:
      break;
  }
  ops_.push_back(std::move(r));
}

void PowerCutRecorder::Write(const std::string& path, const std::string& bytes) {
  const std::string p = Normal(path);
  // This must be asked before Note runs, which enters the name.
  const bool existed = names_.count(p) != 0;
  WriteFile(path, bytes);
  platform::FileOp op;
  op.path = p;
  // Replacing a file is noted as a truncation followed by a write, so a cut between the two shows
  // it empty.
  if (existed) {
    op.kind = Kind::kTruncate;
    Note(op);
  } else {
    op.kind = Kind::kCreate;
    Note(op);
  }
  op.kind = Kind::kWrite;
  op.bytes = bytes;
  Note(op);
}

void PowerCutRecorder::Append(const std::string& path, const std::string& bytes) {
  const std::string p = Normal(path);
  // A file not yet known has nothing to add to, so it is recorded as a create and a write.
  if (names_.count(p) == 0) {
    Write(path, bytes);
    return;
  }
  const std::string before = ReadFile(path);
  WriteFile(path, before + bytes);
  platform::FileOp op;
  op.kind = Kind::kWrite;
  op.path = p;
  // Only the added bytes are noted, at the old length: 3 bytes added to 10 are a write at offset
  // 10. A torn append therefore leaves the earlier content whole.
  op.offset = before.size();
  op.bytes = bytes;
  Note(op);
}

std::vector<FileTree> PowerCutStates(const FileTree& start, const std::vector<RecordedOp>& ops,
                                     std::size_t perPoint) {
  std::vector<std::vector<std::string>> keys;
  keys.reserve(ops.size());
  // The keys do not depend on the crash point, so they are worked out once for all of them.
  for (const RecordedOp& r : ops) keys.push_back(KeysOf(r));
  std::set<std::string> seen;
  std::vector<FileTree> states;
  // Both ends are included: 0 is a cut before the first operation and gives the start tree,
  // ops.size() one after the last. Three operations thus have four crash points.
  for (std::size_t crash = 0; crash <= ops.size(); ++crash) {
    StatesAt(start, ops, keys, crash, perPoint, seen, states);
  }
  return states;
}

}  // namespace krv::testkit
