#pragma once
// A wait for the holder of a lock on an open file to let it go. A lock is let go when its
// holder closes the file (or exits, which closes it), so where the system reports each close
// of a file the wait ends at that moment instead of at the end of a sleep; elsewhere, and
// whenever that report cannot be had, the wait is a plain sleep. Either way the caller tries
// the lock again after every wait: a wake says only that something may have changed.
namespace seal {

class CloseWait {
 public:
  // Starts watching the file open at fd for closes; made before the caller's next try, so a
  // close between that try and the wait still ends the wait.
  explicit CloseWait(int fd);
  ~CloseWait();
  CloseWait(const CloseWait&) = delete;
  CloseWait& operator=(const CloseWait&) = delete;

  // Whether closes are reported; if not, wait() only sleeps.
  bool watching() const { return watch_ >= 0; }
  // Waits until an open of the file is closed or seconds have passed.
  void wait(double seconds);

 private:
  int watch_ = -1;
};

}  // namespace seal
