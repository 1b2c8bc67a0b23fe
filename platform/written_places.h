// The durability set: the places the process has written to, and their
// flush to stable storage.
#ifndef KRV_PLATFORM_WRITTEN_PLACES_H_
#define KRV_PLATFORM_WRITTEN_PLACES_H_

#include <set>
#include <string>

namespace platform {

// The places the process has written to through the file operations: the
// directory of every name made, linked, renamed or deleted, and every
// existing file opened for writing (it may be a link to another file
// system). FlushWrittenPlaces brings exactly these to stable storage.
struct WrittenPlaces {
  std::set<std::string> paths;
  // Set when something wrote files the process cannot know of (the
  // command interpreter): only a flush of every file system covers it.
  bool untracked = false;
};
const WrittenPlaces& PlacesWritten();
void NoteUntrackedWrites();
// Forgets every place noted (for tests).
void ForgetPlacesWritten();

// Noted by the file operations of this library as they write: a name made,
// linked, renamed or removed at the host path `path` (its directory
// changed), and an existing file opened for writing (its own file system may
// differ).
void NoteEntry(const std::string& path);
void NoteFile(const std::string& path);

// Brings everything written to the places noted to stable storage: one
// syncfs per file system they lie on (a file system's own flush covers the
// data, the new names and the removed ones alike), or the whole machine's
// flush when untracked writes were noted or a place no longer opens for
// that. A place that no longer exists is skipped: its directory was noted
// when it was removed. A failed flush ends the run, so that the caller
// never goes on as if the bytes were safe.
void FlushWrittenPlaces();

// Writes every file system's pending data to stable storage.
void FlushToStableStorage();

}  // namespace platform

#endif  // KRV_PLATFORM_WRITTEN_PLACES_H_
