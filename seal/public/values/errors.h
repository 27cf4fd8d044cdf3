#pragma once
// The seal library's one error family. Every refusal, lock not had in time, failure of the
// system and unusable gate the library gives through its public interface is a seal::Error:
// a caller catches that one type and switches on its kind. The sentence (what()) is the one
// the command line prints after "refused: ".
//
// This header includes nothing of the library, so every folder of it, and every program,
// uses the same types.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace seal {

// A holder record as read back: the process number, its role word when it gave a usable
// one, and since when it held the lock (seconds since 1970-01-01 UTC).
struct HolderRecord {
  std::int64_t pid = 0;
  std::optional<std::string> role;
  std::optional<double> since;
  bool operator==(const HolderRecord&) const = default;
};

enum class ErrorKind {
  refused,        // an operation the library will not do, with its reason
  lock_timeout,   // a lock not had in time; lock_holder() names who held it when known
  os_error,       // the system failed a call (a file that cannot be read, a folder not there)
  gate_unusable,  // a setting or argument keeps the gate from running
  not_recorded,   // the gate's decision row did not reach its log, so the answer is a refusal
};

// The base of the family. It is not a std::exception itself: each member also derives from
// the standard type it always was (a refusal is a std::invalid_argument, a lock not had in
// time a std::runtime_error, a failure of the system a std::system_error), so catching those
// keeps working.
class Error {
 public:
  virtual ~Error() = default;
  virtual const char* what() const noexcept = 0;
  ErrorKind kind() const noexcept { return kind_; }
  // The whole sentence. what() ends at the first NUL, and a sentence that names a value as it
  // was given (a note path from a caller) may hold one: a caller that passes the sentence on
  // takes this.
  const std::string& sentence() const noexcept { return sentence_; }
  // The holder of the lock not had in time, when its record could be read.
  const std::optional<HolderRecord>& lock_holder() const noexcept { return holder_; }

 protected:
  Error(ErrorKind kind, std::string sentence, std::optional<HolderRecord> holder = std::nullopt)
      : kind_(kind), sentence_(std::move(sentence)), holder_(std::move(holder)) {}
  Error(const Error&) = default;
  Error& operator=(const Error&) = default;

 private:
  ErrorKind kind_;
  std::string sentence_;
  std::optional<HolderRecord> holder_;
};

// The library's refusal: an operation it will not do, carrying one plain sentence. It is a
// value error, so a caller that catches std::invalid_argument catches every refusal.
class Refused : public std::invalid_argument, public Error {
 public:
  explicit Refused(const std::string& sentence)
      : std::invalid_argument(sentence), Error(ErrorKind::refused, sentence) {}
  const char* what() const noexcept override { return std::invalid_argument::what(); }

 protected:
  Refused(const std::string& sentence, ErrorKind kind) : std::invalid_argument(sentence), Error(kind, sentence) {}
};

// A lock not had in time (a kind of time-out error). holder is the record of whoever held
// it, read back when the wait ran out, or nullopt.
class LockTimeout : public std::runtime_error, public Error {
 public:
  LockTimeout(const std::string& sentence, std::optional<HolderRecord> holder)
      : std::runtime_error(sentence), Error(ErrorKind::lock_timeout, sentence, holder), holder(std::move(holder)) {}
  const char* what() const noexcept override { return std::runtime_error::what(); }
  std::optional<HolderRecord> holder;
};

// A failure of the system, with its error code and the sentence it was raised with.
class OsError : public std::system_error, public Error {
 public:
  OsError(std::error_code code, std::string sentence)
      : std::system_error(code), Error(ErrorKind::os_error, std::move(sentence)) {}
  const char* what() const noexcept override { return sentence().c_str(); }
};

}  // namespace seal
