#pragma once
// The continuity kit's names: its folder and files, the adapters that say which files of an
// agent's folder are covered, the writer words, the kit's one error, and how names and counts
// are printed.
#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/store/store_files.h"

namespace desktop::kit {

// A refusal of the kit, or a check it cannot make: one plain sentence.
class KitError : public Error {
 public:
  explicit KitError(const std::string& sentence) : Error(ErrorKind::refused, sentence) {}
};

inline constexpr std::string_view KIT_DIR = ".pelorin";
inline constexpr std::string_view KIT_FILE = "kit.json";
inline constexpr std::string_view KIT_NOTE = "pelorin-kit.json";
inline constexpr std::string_view MEMORY_STORE = "memory";
inline constexpr std::string_view RULES_STORE = "rules";
inline constexpr std::string_view WAKE_STORE = "wake";
inline constexpr std::string_view POINT = "point.json";
inline constexpr std::string_view WAKE_MD = "WAKE.md";
inline constexpr std::string_view OUTSIDE = "outside";
inline constexpr std::string_view LEDGER = LEDGER_NAME;
inline constexpr std::size_t FILE_MAX = 5242880;
inline constexpr std::size_t NAMESPACE_MAX = 58;
inline constexpr std::string_view BY_DOOR = "door";
inline constexpr std::string_view BY_WAKE = "wake";
inline constexpr std::string_view BY_PERSON = "person";

// One adapter: the standing rules names, the memory places (none: the whole folder) and the
// names the agent tool makes and removes on its own.
struct Adapter {
  std::string_view name;
  std::vector<std::string> rules{};
  bool whole_folder = true;
  std::vector<std::string> memory{};
  std::vector<std::string> transient{};
};

// The adapters by name, in name order.
const std::vector<Adapter>& adapters();
// The adapter of that name, or nullptr.
const Adapter* adapter_named(std::string_view name);
// "claude-code, generic, openclaw".
std::string adapter_list();

// The kit folder of an agent's folder, and the three stores in it.
std::filesystem::path kit_dir(const std::filesystem::path& folder);
std::filesystem::path store_dir(const std::filesystem::path& folder, std::string_view store);

// Whether text is a namespace the kit keeps: the seal's form, and at most 58 characters.
bool kit_namespace(std::string_view text);
// The namespace given (checked), or one made from the folder's own name.
std::string namespace_of(const std::filesystem::path& folder, const std::string* given);

// A name as printed: every character that is not printable as its escape, so a name can never
// make a line of its own. Bytes that are not UTF-8 show as \xNN.
std::string shown(std::string_view text);
// "1 file", "2 files".
std::string plural(std::size_t count, std::string_view word);
// The text case folded; bytes that are not UTF-8 are kept as they are.
std::string folded(std::string_view text);
// The first 12 hex digits of the bytes' SHA-256.
std::string short_digest(std::string_view bytes);

}  // namespace desktop::kit
