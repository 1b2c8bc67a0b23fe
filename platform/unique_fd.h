// A file descriptor with exactly one owner.
#ifndef KRV_PLATFORM_UNIQUE_FD_H_
#define KRV_PLATFORM_UNIQUE_FD_H_

namespace platform {

// Owns an open descriptor (or none, -1) and closes it when it goes out of
// scope; Close closes it earlier and reports the error. Move-only: the
// descriptor changes owner, it is never closed twice.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // Closing here ignores an error and leaves errno as it was: an owner
  // that cares about the close calls Close first.
  ~UniqueFd();

  bool IsOpen() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  // Gives up ownership without closing; the descriptor, or -1.
  int Release();
  // Closes the descriptor (none is fine); 0 or the errno of the failure.
  // The descriptor is gone either way, so a failure is never retried.
  [[nodiscard]] int Close();

 private:
  int fd_ = -1;
};

}  // namespace platform

#endif  // KRV_PLATFORM_UNIQUE_FD_H_
