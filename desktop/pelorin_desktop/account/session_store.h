#pragma once
// Where the sign-in session lives between calls: sealed by the system's per-user data
// protection in session.protected where the system has one, else in memory for this run only.
// The session is always kept with the address of the service that issued it, in the same
// protected place, so changing the settings alone never sends it anywhere else. It is never
// written to a plain file.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::account {

inline constexpr std::string_view SESSION_FILE = "session.protected";
inline constexpr std::string_view SESSION_TEMPORARY = "session.protected.tmp";
inline constexpr std::string_view PROTECTION_DESCRIPTION = "Pelorin session";
inline constexpr std::string_view PROTECTION_GAVE_IT_BACK = "the protected store gave back the session as it was";

inline constexpr std::string_view KEPT_FOR_RUN =
    "Sign in is kept for this run only: this computer has no protected store this app can use, so you "
    "will be asked to sign in again the next time the app starts.";

// Whether the text is a session as the service issues one: 43 characters of A to Z, a to z,
// 0 to 9, underscore and hyphen.
bool is_session(std::string_view text);

// The held text: with an issuing address the object of "service" and "session" (keys sorted,
// ", " and ": "), without one the bare session.
std::string held_text(const std::string& session, const std::optional<std::string>& service);

struct HeldSession {
  std::string service;  // empty for a bare session
  std::string session;
};
// The held text read back: a bare session, or an object of exactly the two members as text
// with a session in it; none for anything else.
std::optional<HeldSession> read_held(std::string_view text);

// The per-user data protection, behind an interface so its logic is tested with a stand-in.
// Each call raises desktop::Error when the system refuses.
class Protector {
 public:
  virtual ~Protector() = default;
  virtual std::string protect(std::string_view plain) = 0;
  virtual std::string unprotect(std::string_view sealed) = 0;
};

// The system's own protection (Windows); elsewhere every call fails.
std::shared_ptr<Protector> system_protector();

// One file holding the held text sealed by the protector.
class ProtectedFile {
 public:
  ProtectedFile(std::filesystem::path folder, std::shared_ptr<Protector> protector);
  const std::filesystem::path& path() const { return path_; }
  // Seals the text and writes it through the temporary file, the folder made private when
  // missing. desktop::Error when the sealed bytes hold the plain ones (PROTECTION_GAVE_IT_BACK),
  // when the protector refuses, or when the write fails.
  void put(const std::string& text);
  // The held text, or none when there is no file; desktop::Error when it cannot be read or
  // unsealed. Text that is neither a session nor a pair gives none.
  std::optional<std::string> get() const;
  // Removes the file and its temporary, ignoring every failure.
  void remove() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::shared_ptr<Protector> protector_;
};

class SessionStore {
 public:
  // Over the protected file, or in memory only from the start when there is none.
  explicit SessionStore(std::optional<ProtectedFile> file = std::nullopt);
  // The session, or none; given an address, only when that address issued it.
  std::optional<std::string> get(const std::optional<std::string>& service = std::nullopt) const;
  // The issuing address (empty for a bare session), or none when no session is kept.
  std::optional<std::string> issued_by() const;
  // Never fails: a put the protected file will not take deletes that file and moves the store
  // to memory for the rest of the run.
  void put(const std::string& session, const std::optional<std::string>& service);
  // Clears memory and deletes the protected file; a fall-back to memory stays.
  void remove();
  // True once the store holds the session in memory only.
  bool for_this_run() const { return fell_back_; }

 private:
  std::optional<HeldSession> pair() const;

  std::optional<ProtectedFile> file_;
  std::optional<std::string> memory_;
  bool fell_back_;
};

// On Windows with a folder, a store over session.protected in it; otherwise memory only.
SessionStore default_store(const std::optional<std::filesystem::path>& folder, System system = this_system(),
                           std::shared_ptr<Protector> protector = system_protector());

}  // namespace desktop::account
