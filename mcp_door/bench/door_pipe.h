#pragma once
// What the door's benchmarks share: a store of 100,000 rows over 1,000 notes in a folder of their
// own (in memory where the system has a memory folder), pinned outside it, and the door started
// once as an AI app starts it, spoken to over pipes one message a line.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace door_bench {

inline constexpr int kRows = 100000;
inline constexpr int kNotes = 1000;

// The benchmark's folder, made on first use; the store in it and the pins beside the store.
const std::filesystem::path& folder();
std::filesystem::path store_root();
std::filesystem::path pins();

// The store filled through the seal store's own write steps, a thousand rows to a sync, each
// note holding its newest sealed bytes, then pinned outside it.
void make_store();

// The door over the store, initialized; ask sends one line and answers the reply line.
class Door {
 public:
  explicit Door(const std::string& program);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;
  void send(const std::string& line);
  std::string ask(const std::string& line);

 private:
  pid_t pid_ = 0;
  int to_ = -1, from_ = -1;
  std::string held_;
};

}  // namespace door_bench
