// The built client tried from outside as a hostile user would try it: something other than a
// plain file at each file it reads or writes. Every run ends on its own (nothing waits on a
// pipe planted at a name), refuses in its own words, and changes nothing in the folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "client_test_folder.h"
#include "program_child.h"
#include "witness/client/key_file.h"
#include "witness/client/receipts_folder.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"

namespace witness::client {
namespace {

namespace fs = std::filesystem;

// What gets planted where the client expects a plain file. The two links differ in where they
// lead: one to an existing file, one to a path that is never made.
enum class Kind { pipe, socket, folder, link, dangling_link };
// A kind added to the enum is tried only if it is listed here as well.
const std::vector<Kind> ALL_KINDS = {Kind::pipe, Kind::socket, Kind::folder, Kind::link, Kind::dangling_link};

std::string name_of(Kind kind) {
  switch (kind) {
    case Kind::pipe:
      return "a pipe";
    case Kind::socket:
      return "a socket";
    case Kind::folder:
      return "a folder";
    case Kind::link:
      return "a link to a file";
    case Kind::dangling_link:
      return "a link to nothing";
  }
  return "?";
}

// The defaults describe a failed run, so a child that never started cannot pass for one that ended
// on its own.
struct RunEnd {
  bool exited = false;  // on its own, with an exit code (not killed, not crashed)
  int code = -1;
  std::string out;
};

class OutsideFiles : public testing::TempFolder {
 protected:
  // The built program with the words; one still going after 20 seconds is killed.
  RunEnd program(const std::vector<std::string>& words) {
    const fs::path out = path("out.txt");
    const pid_t pid = witness::testing::start_child(WITNESS_PROGRAM, words, {out, std::nullopt, true});
    RunEnd r;
    if (pid == -1) return r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // WNOHANG makes waitpid return 0 at once while the child still runs. Polling, rather than a
    // blocking wait, is what lets the deadline be enforced when the child hangs on a pipe.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // The blocking wait before this has reaped the killed child and put the signal into
        // status, so WIFEXITED comes out false.
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : -1;
    r.out = read(out);
    // Removed at once, so that the output file cannot show up in the snapshot taken after the run
    // and count as a change.
    fs::remove(out);
    return r;
  }

  // Replaces whatever is at the path with one kind of thing. A failing ASSERT leaves only this
  // function, not the test that called it.
  void plant(const fs::path& at, Kind kind) {
    fs::remove_all(at);
    switch (kind) {
      case Kind::pipe:
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        break;
      case Kind::socket: {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        // A socket address has room for a short path only, so the socket is bound at a short name
        // and then renamed to where it is wanted.
        const fs::path made = path("sock");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, because strcpy also writes the closing zero.
        ASSERT_LT(made.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, made.c_str());
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(s);
        // The socket file outlives the closed descriptor, so it can still be moved.
        fs::rename(made, at);
        break;
      }
      case Kind::folder:
        fs::create_directory(at);
        break;
      case Kind::link:
        // The link leads to a copy, so the file kept aside is not exposed through it. Each planted
        // name needs an entry in good_, because at throws for a name it does not have.
        fs::copy_file(good_.at(at.filename().string()), path("elsewhere"), fs::copy_options::overwrite_existing);
        ::chmod(path("elsewhere").c_str(), 0600);
        fs::create_symlink(path("elsewhere"), at);
        break;
      case Kind::dangling_link:
        fs::create_symlink(path("nowhere"), at);
        break;
    }
  }

  // Every entry under the folder with its bytes, or its kind for anything but a file.
  static std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      // symlink_status describes the link and not its target. Only plain files are read: opening a
      // pipe that has no writer would block the test itself, so for other entries the number of
      // the type stands for the content.
      const auto st = e.symlink_status();
      files[e.path().string()] = fs::is_regular_file(st) ? read(e.path()) : std::to_string(int(st.type()));
    }
    return files;
  }

  // The good file each planted name stands for, so a link leads to one that would read.
  std::map<std::string, fs::path> good_;
};

TEST_F(OutsideFiles, SomethingOtherThanAPlainFileAtAnyFileTheClientOpensIsRefusedWithoutWaiting) {
  const fs::path keys = path("keys"), receipts = path("receipts"), engine = path("engine"), kept = path("kept");
  for (const auto& f : {keys, receipts, engine, kept}) {
    fs::create_directories(f);
    ::chmod(f.c_str(), 0700);
  }
  const fs::path key = keys / "owner.key";
  key_file::create(key);
  const Bytes pub = public_bytes(private_from_bytes(Bytes(32, 9)));
  const WitnessKey witness_key{did_from_public(pub), witness::key_id(pub), to_hex(pub)};
  const std::string key_id = witness::key_id(pub);
  const std::string record = witness_record_line(witness_key, "https://witness.example");
  write(kept / "witness.json", record);
  write(kept / "record.json", "{}");
  write(kept / "head", contract::canonical(contract::make_head(5, std::string(64, 'a'))) + "\n");
  // Planting destroys owner.key, so its bytes are kept aside to be put back later.
  write(kept / "owner.key", read(key));
  good_ = {{"witness.json", kept / "witness.json"},
           {"record.json", kept / "record.json"},
           {"head", kept / "head"},
           {"receipt.json", kept / "head"},
           {"monthly.json", kept / "head"},
           {"owner.key", kept / "owner.key"}};

  struct Row {
    fs::path at;
    std::vector<std::string> words;
  };
  // Each row pairs a path with a command that opens it. witness.json is reached through its
  // folder, the other files through an option that names them.
  const std::vector<Row> rows = {
      {receipts / "witness.json", {"receipts", "--receipts", receipts.string()}},
      {receipts / "record.json",
       {"first-run", "--key", key.string(), "--witness-key-id", key_id, "--engine", engine.string(), "--record",
        (receipts / "record.json").string()}},
      {keys / "owner.key", {"key-id", "--key", (keys / "owner.key").string()}},
      {receipts / "head",
       {"pin", "--head", (receipts / "head").string(), "--namespace", "pelorin-0123456789abcdef", "--key", key.string(),
        "--to", "http://127.0.0.1:9", "--receipts", receipts.string()}},
      {receipts / "receipt.json",
       {"check-receipt", "--receipt", (receipts / "receipt.json").string(), "--head", (kept / "head").string(),
        "--witness-key", witness_key.public_key}},
      {receipts / "monthly.json",
       {"check-statement", "--monthly", (receipts / "monthly.json").string(), "--witness-key", witness_key.public_key}},
  };
  for (const Row& row : rows) {
    for (Kind kind : ALL_KINDS) {
      const std::string label = row.at.filename().string() + " as " + name_of(kind) + ": " + row.words[0];
      plant(row.at, kind);
      // Taken after planting, so the planted thing belongs to the expected state. A client that
      // removed or replaced it, or wrote through the link into the file elsewhere, would be
      // caught.
      const auto before = snapshot(dir_);
      const RunEnd r = program(row.words);
      EXPECT_TRUE(r.exited) << label << "\n" << r.out;
      EXPECT_NE(r.code, 0) << label << "\n" << r.out;
      // Refused, or for the checking commands, not checked.
      EXPECT_TRUE(r.out.find("refused: field ") != std::string::npos ||
                  r.out.find("COULD NOT CHECK at field ") != std::string::npos)
          << label << "\n"
          << r.out;
      auto after = snapshot(dir_);
      EXPECT_EQ(after, before) << label;
      // Cleared after each run, so that something left at witness.json, for instance, is not met
      // by the later pin row, which uses the same receipts folder.
      fs::remove_all(row.at);
      fs::remove_all(path("elsewhere"));
    }
    // The pin row further down needs a good key at this path, so it is put back once the key's own
    // row is done.
    if (row.at == keys / "owner.key") fs::copy_file(kept / "owner.key", key);
  }
}

}  // namespace
}  // namespace witness::client
