// A test program that appends pins to a witness data folder through the log's rules and
// says, flushed, each time a row is acknowledged:
//   witness_log_writer <data folder> <namespace> <seed byte> <first n> <count> <n step>
// A data folder written "sql:<database file>" keeps the log in that database instead.
// For each i from 0 below count it pins n = first + i * step, received now; it prints
// "ok <seq> <chain>" for a kept row and "refused <field>" for a refusal, and goes on.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "witness/lib/contract/contract.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/log/log.h"
#include "witness/lib/log/sql_backend.h"

int main(int argc, char** argv) {
  using namespace witness;
  if (argc != 7) {
    std::fprintf(stderr, "usage: witness_log_writer DATA NAMESPACE SEED FIRST COUNT STEP\n");
    return 2;
  }
  const std::string data = argv[1];
  const std::string ns = argv[2];
  const Bytes seed(SEED_LEN, static_cast<std::uint8_t>(std::atoi(argv[3])));
  const long long first = std::atoll(argv[4]);
  const long long count = std::atoll(argv[5]);
  const long long step = std::atoll(argv[6]);
  try {
    const PrivateKey key = private_from_bytes(seed);
    const Json public_key(to_hex(public_bytes(key)));
    LogOptions options;
    options.room = nullptr;
    std::unique_ptr<Log> log = data.starts_with("sql:")
                                   ? std::make_unique<Log>(std::make_shared<SqlBackend>(data.substr(4)), options)
                                   : make_store(data, options);
    for (long long i = 0; i < count; ++i) {
      const long long n = first + i * step;
      const auto now = std::chrono::system_clock::now();
      Json head = contract::make_head(n, sha256_hex(as_bytes("head " + std::to_string(n))));
      Json pin = contract::make_pin(key, ns, head, now);
      auto answer = log->append_placed(pin, contract::format_time(now), public_key, contract::canonical(pin));
      if (const auto* placed = std::get_if<Placed>(&answer)) {
        std::printf("ok %lld %s\n", static_cast<long long>(*placed->row.find("seq")->as_int64()),
                    placed->row.find("chain")->as_string().c_str());
      } else {
        std::printf("refused %s\n", std::get<Verdict>(answer).text().c_str());
      }
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "witness_log_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
