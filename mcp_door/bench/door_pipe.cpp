/*
 * Fills and pins a sealed store in a fresh temporary folder, then runs the door program on it as a
 * child process and talks to it through two pipes. Store, pins and door all take their paths from
 * folder(), so make_store has to run before a Door is built. The Door constructor completes the
 * initialize exchange, so callers can go straight to ask.
 */
#include "mcp_door/bench/door_pipe.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "seal/public/seal.h"

namespace door_bench {

namespace fs = std::filesystem;

namespace {

// In memory where the system has a memory folder: the store is filled with a sync per thousand
// rows, and both the door and its floor read the same files from the same place.
fs::path bench_parent() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
  return fs::temp_directory_path();
}

}  // namespace

const fs::path& folder() {
  // The static runs mkdtemp once; a second run would give store_root and pins different folders.
  static const fs::path made = [] {
    std::string pattern = (bench_parent() / "pelorin-door-bench-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  return made;
}
fs::path store_root() { return folder() / "store"; }
fs::path pins() { return folder() / "pins"; }

void make_store() {
  seal::Store store(store_root());
  int row = 0;
  while (row < kRows) {
    const seal::Store::Hold hold = store.locked();
    std::vector<seal::Row> rows;
    // A batch holds each note once, since row 1000 is note-0.md again, so no note is put twice
    // before append_all seals its row.
    for (int i = 0; i < 1000 && row < kRows; ++i, ++row) {
      const std::string note = "note-" + std::to_string(row % kNotes) + ".md";
      const std::string bytes = "version " + std::to_string(row) + "\n" + std::string(400, 'x') + "\n";
      store.put(hold, note, bytes);
      rows.push_back(store.note_row(note, bytes));
    }
    store.append_all(hold, rows);
  }
  store.pin(pins());
}

Door::Door(const std::string& program) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // If the child kept its copy of in[1], closing to_ would not give it end of input and the
  // destructor's wait could hang.
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> words = {program, "--root", store_root().string()};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  char* envp[] = {nullptr};
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_ = in[1];
  from_ = out[0];
  ask(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
      R"("clientInfo":{"name":"bench","version":"1"}}})");
  // A notification gets no reply, so ask would block here.
  send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
}

Door::~Door() {
  ::close(to_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  ::close(from_);
}

void Door::send(const std::string& line) {
  const std::string all = line + "\n";
  for (std::size_t done = 0; done < all.size();) {
    // A pipe may take only part of the line; done marks where the next write resumes.
    const ssize_t n = ::write(to_, all.data() + done, all.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

std::string Door::ask(const std::string& line) {
  send(line);
  while (true) {
    if (const auto end = held_.find('\n'); end != std::string::npos) {
      std::string reply = held_.substr(0, end);
      // Bytes after the line feed stay for the next ask. Replies are not matched by id, so each
      // request must be answered before the next is sent.
      held_.erase(0, end + 1);
      return reply;
    }
    char buffer[65536];
    const ssize_t n = ::read(from_, buffer, sizeof buffer);
    if (n <= 0) std::abort();
    held_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace door_bench
