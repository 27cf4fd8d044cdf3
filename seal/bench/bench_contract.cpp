// What one signature check and one strict read of a receipt cost.
#include <benchmark/benchmark.h>

#include <string>

#include "seal/contract/canonical.h"
#include "seal/contract/ed25519.h"
#include "seal/contract/strict_reader.h"
#include "seal/core/sha256.h"

namespace {

// RFC 8032 TEST 2.
const std::string KEY = seal::from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const std::string SIG = seal::from_hex(
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb0"
    "0d291612bb0c00");
const std::string MESSAGE = seal::from_hex("72");

void BM_Ed25519VerifyCachedKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(seal::ed25519::verify(KEY, MESSAGE, SIG));
}
BENCHMARK(BM_Ed25519VerifyCachedKey);

void BM_Ed25519WeakPointTest(benchmark::State& state) {
  // A fresh input each time, so the cache never answers.
  std::string key = KEY;
  std::uint32_t i = 0;
  for (auto _ : state) {
    ++i;
    key[0] = static_cast<char>(i), key[1] = static_cast<char>(i >> 8), key[2] = static_cast<char>(i >> 16);
    benchmark::DoNotOptimize(seal::ed25519::weak_key(key));
  }
}
BENCHMARK(BM_Ed25519WeakPointTest);

void BM_ReadAndWriteReceipt(benchmark::State& state) {
  const std::string receipt = R"({"head":{"chain":")" + std::string(64, 'a') +
                              R"(","kind":"head","n":3,"v":1},"key_id":")" + std::string(64, 'b') +
                              R"(","kind":"receipt","namespace":"ops","received_at":"2026-10-17T09:00:05Z","sig":")" +
                              std::string(128, 'c') + R"(","v":1,"witness_seq":7})";
  for (auto _ : state) benchmark::DoNotOptimize(seal::is_canonical(seal::parse(receipt), receipt));
}
BENCHMARK(BM_ReadAndWriteReceipt);

}  // namespace

BENCHMARK_MAIN();
