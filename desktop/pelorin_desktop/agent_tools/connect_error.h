#pragma once
// What Connect, Disconnect and the uninstall clean-up refuse with. Each is a desktop::Error of
// the refused kind carrying one plain sentence; nothing was written by the step that refused.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::connect {

class ConnectError : public Error {
 public:
  explicit ConnectError(const std::string& sentence) : Error(ErrorKind::refused, sentence) {}
};

// The tool's settings file has no hooks key, or is not there, and the person has not said yes.
// The sentence carries the block it would write, so the person sees exactly what is asked.
class HooksKeyNeeded : public ConnectError {
 public:
  HooksKeyNeeded(std::filesystem::path path, nlohmann::ordered_json block, bool absent, std::string seen_sha256);
  const std::filesystem::path& path() const { return path_; }
  // The hooks object exactly as Connect would write it.
  const nlohmann::ordered_json& block() const { return block_; }
  // True when the file is not there and would be created holding only the block.
  bool absent() const { return absent_; }
  // The settings fingerprint of the file as read when the block was worked out.
  const std::string& seen_sha256() const { return seen_; }

 private:
  std::filesystem::path path_;
  nlohmann::ordered_json block_;
  bool absent_;
  std::string seen_;
};

// A yes that is not for the settings file in its present state, or that named no fingerprint.
class HooksKeyChanged : public ConnectError {
 public:
  // path: the settings file, when one is known; named: whether the yes named a fingerprint.
  HooksKeyChanged(std::optional<std::filesystem::path> path, bool named);
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  std::optional<std::filesystem::path> path_;
};

}  // namespace desktop::connect
