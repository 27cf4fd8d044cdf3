#pragma once
// Another process that holds a lock file for a while, as a second program of the system
// would: the flock program takes the same kind of lock the store's locks are, and holds it
// until the command it runs ends.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace seal::testing {

class HeldByAnotherProcess {
 public:
  // Starts a process that locks path and holds it for seconds, or until let_go(); returns once
  // it holds it.
  HeldByAnotherProcess(const std::filesystem::path& path, double seconds, const std::filesystem::path& scratch)
      : ready_(scratch / ("held-" + path.filename().string() + ".ready")),
        release_(scratch / ("held-" + path.filename().string() + ".release")) {
    std::filesystem::remove(release_);
    const std::string command = "flock -o -x '" + path.string() + "' sh -c 'echo > \"" + ready_.string() +
                                "\"; sleep " + std::to_string(seconds) + " & s=$!; while kill -0 $s 2>/dev/null && " +
                                "[ ! -e \"" + release_.string() + "\" ]; do sleep 0.05; done; kill $s 2>/dev/null; " +
                                "rm -f \"" + ready_.string() + "\"' &";
    started_ = std::system(command.c_str()) == 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started_ && !std::filesystem::exists(ready_) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  bool holding() const { return started_ && std::filesystem::exists(ready_); }
  // Asks the other process to let go now; the destructor waits until it has.
  void let_go() const { std::ofstream(release_) << "\n"; }
  // Waits until the other process has let go.
  ~HeldByAnotherProcess() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::filesystem::exists(ready_) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

 private:
  std::filesystem::path ready_, release_;
  bool started_ = false;
};

}  // namespace seal::testing
