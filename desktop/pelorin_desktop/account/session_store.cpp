/*
 * Keeps one session as a single text, sealed in a file or held in memory. SessionStore joins the
 * session and its address with held_text, has ProtectedFile seal and write the result, and parses
 * it with read_held on each read. The file is used until a write to it fails; from then on
 * fell_back_ keeps reads and writes in memory for the life of the store. A failed read comes out
 * as no session instead of reaching the caller.
 */
#include "desktop/pelorin_desktop/account/session_store.h"

#include <algorithm>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/platform/data_protection.h"
#include "desktop/pelorin_desktop/platform/new_then_move.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::account {

namespace {

constexpr std::size_t SESSION_LENGTH = 43;

class SystemProtector : public Protector {
 public:
  std::string protect(std::string_view plain) override { return protect_for_user(plain, PROTECTION_DESCRIPTION); }
  std::string unprotect(std::string_view sealed) override { return unprotect_for_user(sealed); }
};

}  // namespace

bool is_session(std::string_view text) {
  // Explicit ranges keep the test free of the locale, which std::isalnum would follow.
  return text.size() == SESSION_LENGTH && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
         });
}

std::string held_text(const std::string& session, const std::optional<std::string>& service) {
  if (!service) return session;
  return dump_json(nlohmann::json{{"service", *service}, {"session", session}}, SORTED_LINE);
}

std::optional<HeldSession> read_held(std::string_view text) {
  // The bare form is tried first; it has no brace, so it cannot be confused with the object form.
  if (is_session(text)) return HeldSession{"", std::string(text)};
  nlohmann::json parsed;
  try {
    parsed = strict_json(text);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!parsed.is_object() || parsed.size() != 2) return std::nullopt;
  const auto service = parsed.find("service");
  const auto session = parsed.find("session");
  if (service == parsed.end() || session == parsed.end() || !service->is_string() || !session->is_string() ||
      !is_session(session->get<std::string>()))
    return std::nullopt;
  return HeldSession{service->get<std::string>(), session->get<std::string>()};
}

std::shared_ptr<Protector> system_protector() { return std::make_shared<SystemProtector>(); }

// path_ is built from folder_ because the parameter has been moved from by then, so folder_ must
// stay declared before path_.
ProtectedFile::ProtectedFile(std::filesystem::path folder, std::shared_ptr<Protector> protector)
    : folder_(std::move(folder)), path_(folder_ / SESSION_FILE), protector_(std::move(protector)) {}

void ProtectedFile::put(const std::string& text) {
  // Sealing and the check for plain text come before the disk is touched, so a refusal here leaves
  // an earlier file as it was.
  const std::string sealed = protector_->protect(text);
  if (sealed.find(text) != std::string::npos) refuse(std::string(PROTECTION_GAVE_IT_BACK));
  make_private_dir(folder_);
  std::error_code ignored;
  std::filesystem::remove(folder_ / SESSION_TEMPORARY, ignored);  // a crash's leftover
  write_new_then_move(folder_ / SESSION_TEMPORARY, path_, sealed);
}

std::optional<std::string> ProtectedFile::get() const {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as present and goes on to
  // the read.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) return std::nullopt;
  const std::string text = protector_->unprotect(read_plain_file_within(path_, STATE_FILE_MAX));
  if (!read_held(text)) return std::nullopt;
  return text;
}

void ProtectedFile::remove() const {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  std::filesystem::remove(folder_ / SESSION_TEMPORARY, ignored);
}

// fell_back_ is set from the member file_, so file_ must stay declared before it.
SessionStore::SessionStore(std::optional<ProtectedFile> file) : file_(std::move(file)), fell_back_(!file_) {}

std::optional<HeldSession> SessionStore::pair() const {
  // Memory wins over the file. After a fall-back the file is not read even if deleting it failed,
  // so an older session cannot return during this run.
  if (memory_) return read_held(*memory_);
  if (!file_ || fell_back_) return std::nullopt;
  try {
    const auto text = file_->get();
    return text ? read_held(*text) : std::nullopt;
  } catch (...) {
    caught_expected();
    return std::nullopt;  // a file that cannot be read or unsealed reads as signed out
  }
}

std::optional<std::string> SessionStore::get(const std::optional<std::string>& service) const {
  const auto held = pair();
  // Addresses are compared as exact text. A bare session's is empty, so it does not match a real
  // address.
  if (!held || (service && *service != held->service)) return std::nullopt;
  return held->session;
}

std::optional<std::string> SessionStore::issued_by() const {
  const auto held = pair();
  if (!held) return std::nullopt;
  return held->service;
}

void SessionStore::put(const std::string& session, const std::optional<std::string>& service) {
  const std::string text = held_text(session, service);
  if (file_ && !fell_back_) {
    try {
      file_->put(text);
      memory_.reset();
      return;
    } catch (...) {
      caught_expected();
      // The file may still hold an earlier session, which the next start would take as current.
      file_->remove();
      fell_back_ = true;
    }
  }
  memory_ = text;
}

void SessionStore::remove() {
  memory_.reset();
  if (file_) file_->remove();
}

SessionStore default_store(const std::optional<std::filesystem::path>& folder, System system,
                           std::shared_ptr<Protector> protector) {
  if (system == System::windows && folder) return SessionStore(ProtectedFile(*folder, std::move(protector)));
  return SessionStore();
}

}  // namespace desktop::account
