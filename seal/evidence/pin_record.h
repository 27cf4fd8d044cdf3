#pragma once
// One pin, whatever shape it was written in, read into the one form the checks use; the
// send file beside a pin; and the names pin files are given.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "seal/contract/canonical.h"

namespace seal {

inline constexpr std::string_view SEND_SUFFIX = ".send.json";
inline constexpr std::string_view COMPLETE_SUFFIX = ".complete.json";

// The latest day fold a pin names.
struct PinFold {
  std::string day;
  std::string digest;
  std::string chain;
  bool operator==(const PinFold&) const = default;
};

// The mark of a checkpoint a pin vouches for.
struct CheckpointMark {
  std::string at;
  std::string prefix;
  std::string sha256;
  std::int64_t size = 0;
  bool operator==(const CheckpointMark&) const = default;
};

// A pin in its normal form.
struct PinRecord {
  std::string at;                   // store time the pin was made
  std::int64_t n = 0;               // rows the pin saw
  std::string chain;                // the head's 64-character chain, or the last row's own chain
  std::optional<std::string> root;  // the tree root over the n rows, when the pin has one
  std::optional<PinFold> fold;
  std::optional<CheckpointMark> checkpoint;  // only with a root
  bool operator==(const PinRecord&) const = default;
};

// The normal form of a pin record in any of its three shapes; none when it is not a pin.
std::optional<PinRecord> normal(const Json& record);

// The checkpoint mark, or none for anything that is not exactly one.
std::optional<CheckpointMark> checkpoint_of(const Json& value);

// "<stem>.json" <-> "<stem>.send.json".
std::string send_name(std::string_view pin_name);
std::string pin_of_send(std::string_view send_name);

// A send file's record: its normal form, or none with the reason when there is one.
std::pair<std::optional<PinRecord>, std::optional<std::string>> send_and_why(const Json& record, std::string_view name);
inline std::optional<PinRecord> normal_send(const Json& record, std::string_view name) {
  return send_and_why(record, name).first;
}
// The same from the send file's bytes (a key given twice, or a lone surrogate, makes it
// unreadable without a reason).
std::pair<std::optional<PinRecord>, std::optional<std::string>> read_send_why(std::string_view bytes,
                                                                              std::string_view name);
inline std::optional<PinRecord> read_send(std::string_view bytes, std::string_view name) {
  return read_send_why(bytes, name).first;
}

// The most a pin or send file in a pins folder is read: a pin the runner writes is a few
// hundred bytes. Longer bytes read as an unreadable pin, so a huge file planted in the folder
// costs one bounded read.
inline constexpr std::size_t MAX_PIN_FILE_BYTES = 65536;

// A pin file's bytes as JSON: none when they are not JSON, are longer than
// MAX_PIN_FILE_BYTES, give a key twice, nest deeper than a walk over them may go, or hold
// text with no UTF-8 form.
std::optional<Json> parse_pin_bytes(std::string_view bytes);

// The order in which the writer made its pins: the stamp in the name, then the added number.
struct PinNameOrder {
  std::string stamp;
  int number = 0;
  auto operator<=>(const PinNameOrder&) const = default;
};
// The order of a name the writer makes: "pin-" YYYYMMDD "T" HHMMSSffffff "Z" ["-" 1..999] ".json".
std::optional<PinNameOrder> pin_name_order(std::string_view name);

}  // namespace seal
