#pragma once
// The folders and files the export, packet and stamp commands take from their line.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "seal/cli/command.h"
#include "seal/store/store_layout.h"

namespace seal::cli {

// The option's value, else the environment variable when it is set and not empty.
inline std::optional<std::filesystem::path> path_option_or_env(const Args& args, const char* option, const char* env) {
  if (option != nullptr)
    if (auto given = args.get(option)) return std::filesystem::path(*given);
  const char* value = std::getenv(env);
  if (value != nullptr && *value != '\0') return std::filesystem::path(value);
  return std::nullopt;
}

// The pins folder: --pins (when the command has it), else SEAL_PINS, else pins in the store.
inline std::filesystem::path pins_folder(const Context& ctx, bool has_option) {
  if (auto p = path_option_or_env(ctx.args, has_option ? "--pins" : nullptr, "SEAL_PINS")) return *p;
  return StoreLayout{ctx.root}.pins();
}

inline std::optional<std::filesystem::path> path_option(const Args& args, const char* option) {
  if (auto given = args.get(option)) return std::filesystem::path(*given);
  return std::nullopt;
}

}  // namespace seal::cli
