#pragma once
// What the exporters are asked and what they answer: the bundle's and the packet's options, the
// packet written and its check, the stamp. Public value types, used as they are by the exporters
// and by every program that asks for one through the public interface.
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "seal/public/values/problem.h"

namespace seal {

struct ExportOptions {
  std::optional<std::filesystem::path> pins{};
  std::optional<std::filesystem::path> receipts{};
  std::optional<std::string> ns{};
  std::optional<std::filesystem::path> statement{};
  std::optional<std::string> witness_key_id{};
  std::optional<std::filesystem::path> timestamps{};
};

struct PacketOptions {
  std::optional<std::filesystem::path> pins{};
  std::optional<std::filesystem::path> receipts{};
  std::optional<std::string> ns{};
  std::optional<std::filesystem::path> statement{};
  std::optional<std::string> witness_key_id{};
};

struct PacketReceipt {
  std::string name;  // the member name, receipts/...
  std::int64_t witness_seq = 0;
  std::string received_at;
};

struct PacketSummary {
  std::string path;
  std::string sha256;
  std::int64_t size = 0;
  std::int64_t index = 0;
  std::string ts;  // "none" when the row has no ts text
  std::string kind;
  std::string chain;
  std::int64_t n = 0;
  std::string root;
  std::string head_chain;
  std::string ns;
  std::optional<std::string> witness_key_id;
  nlohmann::ordered_json current;
  std::string made;
  std::vector<PacketReceipt> receipts;
  std::vector<std::string> pins;
  bool direct = false;
  // Set by write_packet.
  nlohmann::ordered_json manifest;
  std::int64_t members = 0;

  // Only a tied packet names a witness time.
  bool tied() const { return !receipts.empty() && direct; }
};

struct PacketChecked {
  Problems problems;
  Problems unverified;
  std::vector<std::string> lines;
  bool manifest_ok = false;
  bool witnessed = false;
  bool direct = false;
  nlohmann::ordered_json facts = nlohmann::ordered_json::object();
  std::map<std::string, std::string> texts;  // rebuilt, by member name
};

inline constexpr const char* STAMP_LIMIT = "This shows what was recorded, not whether it is true.";
inline constexpr const char* STAMP_NOTICE =
    "This is a record, not a ruling. It shows what was recorded and that this computer's record of it has not "
    "changed since. It does not show that what it says is true, who wrote it, or that a court will accept it.";

struct StampOptions {
  std::optional<std::filesystem::path> receipts{};
  std::optional<std::filesystem::path> statement{};
  std::optional<std::string> witness_key_id{};
  std::optional<std::string> ns{};
  // Pins kept off the record, compared with the store before anything is stamped.
  std::optional<std::filesystem::path> pins{};
  // The witness key id the caller trusts.
  std::optional<std::string> trusted_key_id{};
};

struct StampReceipt {
  std::string name;
  std::int64_t witness_seq = 0;
  std::int64_t head_size = 0;
};

struct Stamp {
  std::string path;
  std::int64_t row = 0;
  std::string recorded_at;
  std::string recorded_ts;
  std::optional<std::string> witnessed_at;
  std::optional<std::string> witnessed_ts;
  std::optional<std::string> witness_key_id;
  bool witness_trusted = false;
  std::optional<StampReceipt> witness_receipt;
  bool witness_untied = false;
  bool receipts_given = false;
  std::string checked_at;
  std::int64_t pins_checked = 0;
  std::string code;
  std::string fingerprint;
  std::int64_t size = 0;
  std::string ns;
  std::string limit = STAMP_LIMIT;
  std::string notice = STAMP_NOTICE;
  std::string what;
  std::string sentence;
  std::string front;
  std::string details;
  std::string card;
};

}  // namespace seal
