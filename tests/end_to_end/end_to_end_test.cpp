// The whole road of a record through the built programs, each started as its own process
// over temporary folders: the seal program writes a store, the runner pins it, the witness
// client sends the pin to a witness on this computer's loopback and keeps the receipt, and
// every check agrees. Then the ledger is rewritten and every chain made to hold again, as
// someone holding the machine could, and the evidence kept outside the store says so: the
// witness answers REWRITTEN AFTER THE FACT, the gate refuses, and the witness's own log
// still verifies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/store_locks.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/rows/log_rows.h"
#include "witness/tests/witness_service.h"

extern char** environ;

namespace end_to_end {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Ran {
  int code = -1;
  std::string out, err;
  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  }
  std::string said() const { return "exit " + std::to_string(code) + "\nout:\n" + out + "err:\n" + err; }
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* const hex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/pelorin-end-to-end-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    // Resolved, so the paths the programs print are the paths written here.
    top_ = fs::canonical(name);
    witness::testing::WitnessServiceOptions options;
    options.data = top_ / "witness-data";
    witness_ = std::make_unique<witness::testing::WitnessService>(std::move(options));
    key_id_ = witness::key_id(witness_->public_key());
    fs::create_directories(top_ / "decisions");  // the gate's decision log
    write_file(top_ / "witnesses.json", R"({"issued": "2026-01-01T00:00:00Z", "v": 1, "witnesses": []})");
  }
  void TearDown() override {
    witness_.reset();
    pelorin_testing::remove_locks_of(top_);
    std::error_code ec;
    fs::remove_all(top_, ec);
  }

  fs::path store() const { return top_ / "store"; }
  fs::path pins() const { return top_ / "pins"; }
  fs::path receipts() const { return top_ / "receipts"; }
  fs::path checkpoint() const { return top_ / "pins.checkpoint.json"; }
  fs::path statement() const { return receipts() / "witness_statement.json"; }

  // Runs a program with the words, its settings taken out of the environment so that only
  // the words say where things are; its exit code and both outputs.
  Ran run(const std::string& program, const std::vector<std::string>& words) {
    const fs::path out = top_ / "out.txt", err = top_ / "err.txt";
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : argv_text) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
      if (!starts_with(*e, "SEAL_")) envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Ran ran;
    if (rc != 0) {
      ran.err = "could not start " + program;
      return ran;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = read_file(out);
    ran.err = read_file(err);
    return ran;
  }
  Ran seal(std::vector<std::string> words) {
    words.insert(words.begin(), {"--root", store().string()});
    return run(SEAL_PROGRAM, words);
  }
  Ran seal_runner(std::vector<std::string> words) {
    words.insert(words.begin(), {"--root", store().string(), "--pins", pins().string()});
    return run(SEAL_RUNNER_PROGRAM, words);
  }
  Ran client(const std::vector<std::string>& words) { return run(WITNESS_PROGRAM, words); }

  Ran witness_verify(const fs::path& head) {
    return client({"verify", "--head", head.string(), "--namespace", "store", "--from", witness_->base(), "--receipts",
                   receipts().string(), "--witnesses", (top_ / "witnesses.json").string(), "--witness-key-id",
                   key_id_});
  }
  Ran gate() {
    return seal({"gate", "--pins", pins().string(), "--checkpoint", checkpoint().string(), "--decisions",
                 (top_ / "decisions").string(), "--receipts", receipts().string(), "--statement", statement().string(),
                 "--witness-key-id", key_id_});
  }

  // The head the seal program gives now, kept as a head file.
  fs::path head_file(const std::string& name) {
    const Ran head = seal({"head"});
    EXPECT_EQ(head.code, 0) << head.said();
    write_file(top_ / name, head.out);
    return top_ / name;
  }

  fs::path top_;
  std::unique_ptr<witness::testing::WitnessService> witness_;
  std::string key_id_;
};

// Every row of the ledger written again with the first note's row saying other bytes, each
// row's prev the chain of the row before it and each chain worked out again: the first 32
// hex characters of SHA-256 over the prev and the row's text without its chain.
void rewrite_and_rechain(const fs::path& ledger, const std::string& note, const std::string& forged) {
  std::istringstream in(read_file(ledger));
  std::string out;
  std::string prev(32, '0');
  for (std::string line; std::getline(in, line);) {
    json row = json::parse(line);
    if (row.value("path", "") == note) {
      row["sha256"] = sha256_hex(forged);
      row["size"] = forged.size();
    }
    row.erase("chain");
    row["prev"] = prev;
    const std::string text = row.dump();
    const std::string chain = sha256_hex(prev + text).substr(0, 32);
    out += "{\"chain\":\"" + chain + "\"," + text.substr(1) + "\n";
    prev = chain;
  }
  write_file(ledger, out);
}

TEST_F(EndToEnd, AWitnessedRecordAgreesUntilItIsRewrittenAndThenOnlyTheOutsideEvidenceSaysSo) {
  // The store, written by the seal program; its first write seals its namespace.
  for (const auto& [note, text] :
       std::vector<std::pair<std::string, std::string>>{{"a.md", "first note"}, {"b.md", "second note"}}) {
    const Ran wrote = seal({"write", note, text});
    ASSERT_EQ(wrote.code, 0) << wrote.said();
    EXPECT_TRUE(starts_with(wrote.out, "sealed " + note + " chain ")) << wrote.said();
  }

  // The runner's round: a heartbeat, a verify and a pin in the pins folder outside the store.
  const Ran round = seal_runner({"run", "--once"});
  ASSERT_EQ(round.code, 0) << round.said();
  EXPECT_TRUE(holds(round.out, "verify: OK 0 problems\n")) << round.said();
  const std::string pinned = "pinned to " + pins().string() + "/";
  ASSERT_TRUE(holds(round.out, pinned)) << round.said();
  const std::size_t at = round.out.find(pinned) + pinned.size();
  const fs::path pin_path = pins() / round.out.substr(at, round.out.find('\n', at) - at);
  const json pin = json::parse(read_file(pin_path));
  EXPECT_EQ(pin["namespace"], "store");
  EXPECT_TRUE(fs::exists(checkpoint()));

  // The head the pin holds is the head the seal program gives.
  const fs::path head = head_file("head.json");
  EXPECT_EQ(read_file(head), pin["head"].dump());
  const std::int64_t n = pin["head"]["n"];
  const std::string chain = pin["head"]["chain"];

  // The witness client sends it and keeps the receipt.
  const Ran keygen = client({"keygen", "--key", (top_ / "owner.key").string()});
  ASSERT_EQ(keygen.code, 0) << keygen.said();
  const Ran sent = client({"pin", "--head", head.string(), "--namespace", pin["namespace"].get<std::string>(), "--key",
                           (top_ / "owner.key").string(), "--to", witness_->base(), "--receipts", receipts().string(),
                           "--root", pin["root"].get<std::string>(), "--root-n",
                           std::to_string(pin["root_n"].get<std::int64_t>()), "--witness-key-id", key_id_});
  ASSERT_EQ(sent.code, 0) << sent.said();
  const std::vector<std::string> sent_lines = sent.lines();
  ASSERT_EQ(sent_lines.size(), 3u) << sent.said();
  EXPECT_EQ(sent_lines[0], "pinned namespace store: head n " + std::to_string(n) + ", chain " + chain);
  EXPECT_TRUE(starts_with(sent_lines[1], "witness " + key_id_ + " took it as witness_seq 1 at ")) << sent.said();
  EXPECT_EQ(sent_lines[2], "receipt stored at " + (receipts() / "store.1.json").string());
  ASSERT_TRUE(fs::exists(receipts() / "store.1.json"));
  // The person keeps the witness's signed statement beside the receipts.
  const std::optional<std::string> kept_statement = witness_->log().backend().read_statement();
  ASSERT_TRUE(kept_statement.has_value());
  std::string statement_bytes = *kept_statement;
  while (!statement_bytes.empty() && statement_bytes.back() == '\n') statement_bytes.pop_back();
  write_file(statement(), statement_bytes);

  // Every check agrees.
  const Ran agrees = witness_verify(head);
  EXPECT_EQ(agrees.code, 0) << agrees.said();
  EXPECT_TRUE(starts_with(agrees.out, "AGREES")) << agrees.said();
  const Ran verified = seal(
      {"verify", "--receipts", receipts().string(), "--statement", statement().string(), "--witness-key-id", key_id_});
  EXPECT_EQ(verified.code, 0) << verified.said();
  EXPECT_TRUE(
      holds(verified.out, "witnessed: every pinned row up to n " + std::to_string(n) + " reached the floor of k 1\n"))
      << verified.said();
  EXPECT_TRUE(holds(verified.out, "OK 0 problems\n")) << verified.said();
  const Ran allowed = gate();
  EXPECT_EQ(allowed.code, 0) << allowed.said();
  EXPECT_TRUE(starts_with(allowed.out, "ALLOW rows=" + std::to_string(n) + " ")) << allowed.said();

  // The ledger rewritten, the note with it, and every chain made to hold again: a verify of
  // the store alone, with no evidence kept outside it, finds nothing wrong.
  rewrite_and_rechain(store() / "ledger.jsonl", "a.md", "forged note");
  write_file(store() / "notes" / "a.md", "forged note");
  const Ran alone = seal({"verify"});
  EXPECT_EQ(alone.code, 0) << alone.said();
  EXPECT_TRUE(holds(alone.out, "OK 0 problems\n")) << alone.said();
  const fs::path rewritten = head_file("rewritten-head.json");
  ASSERT_NE(read_file(rewritten), read_file(head));
  EXPECT_EQ(json::parse(read_file(rewritten))["n"], n);

  // The evidence outside the store says so.
  const Ran caught = witness_verify(rewritten);
  EXPECT_EQ(caught.code, 1) << caught.said();
  EXPECT_TRUE(starts_with(caught.out, "REWRITTEN AFTER THE FACT")) << caught.said();
  const Ran refused = gate();
  EXPECT_EQ(refused.code, 2) << refused.said();
  EXPECT_TRUE(starts_with(refused.out, "REFUSE ")) << refused.said();
  EXPECT_TRUE(holds(refused.out.substr(0, refused.out.find('\n')), "PIN_DISAGREES")) << refused.said();

  // The witness's own log is untouched by all of it and still verifies.
  const std::string log_bytes = witness_->log().backend().log_bytes("store");
  const witness::log::LogState state = witness::log::verify_log(log_bytes, "store");
  EXPECT_FALSE(state.broken.has_value()) << *state.broken;
  EXPECT_EQ(state.rows.size(), 1u);
  const auto rows = witness_->log().rows("store");
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->size(), 1u);
}

}  // namespace
}  // namespace end_to_end
