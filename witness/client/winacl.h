#pragma once
// Owner-only protection on Windows, where a file's mode means nothing: the access-list
// rules as plain functions over what was read, and (on Windows only) the system calls that
// read and set the lists.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
// The system's headers define two of the names below as macros of the same values; where this
// header is included, its constants are the ones meant.
#undef INHERIT_ONLY
#undef SE_DACL_PROTECTED
#endif

namespace witness::client::winacl {

inline constexpr const char* SYSTEM = "S-1-5-18";
inline constexpr const char* ADMINISTRATORS = "S-1-5-32-544";
inline constexpr const char* OWNER_RIGHTS = "S-1-3-4";
inline constexpr std::uint8_t ACCESS_ALLOWED = 0;
inline constexpr std::uint8_t ACCESS_DENIED = 1;
inline constexpr std::uint8_t INHERIT_ONLY = 0x08;
inline constexpr std::uint16_t SE_DACL_PROTECTED = 0x1000;
inline constexpr std::uint32_t WRITE_BITS = 0x500D0156;
inline constexpr std::uint32_t PARENT_BITS = 0x100C0040;

// One access list entry as read; the SID only for allow and deny entries.
struct Entry {
  std::uint8_t type = ACCESS_ALLOWED;
  std::uint8_t flags = 0;
  std::uint32_t mask = 0;
  std::optional<std::string> sid;
};

// A file's or folder's owner and list. No entries at all (a null list, which lets everyone
// do everything) is told apart from an empty list, which lets no one in.
struct SecurityInfo {
  std::optional<std::string> owner;
  bool is_protected = false;
  std::optional<std::vector<Entry>> entries;
};

// "O:<sid>D:P(A;;FA;;;<sid>)": owned by the SID, nothing inherited, full access for it
// alone. A value that is not a SID is refused (std::invalid_argument "not a SID: <value>").
std::string owner_only_sddl(const std::string& sid);

// Why a key file is not the user's alone, or nothing when it is.
std::optional<std::string> key_file_problem(const SecurityInfo& file, const std::string& user_sid);

// Who besides the user, the system, the administrators and the owner rights principal could
// change the folder or, through its parent (absent for a root), what is in it.
std::vector<std::string> others_can_write(const SecurityInfo& folder, const std::optional<SecurityInfo>& parent,
                                          const std::string& user_sid);

#ifdef _WIN32
// The system calls; each throws std::runtime_error with the system's reason on failure.
std::string current_user_sid();
SecurityInfo read(const std::filesystem::path& path);
std::vector<std::string> others_can_write(const std::filesystem::path& folder,
                                          const std::optional<std::string>& user_sid = std::nullopt);
std::optional<std::string> key_file_problem(const std::filesystem::path& file,
                                            const std::optional<std::string>& user_sid = std::nullopt);
#endif

}  // namespace witness::client::winacl
