/*
 * Makes the short texts that stand after the labels in the support report's header. The compiler's
 * name, version, build tag and date come from macros, so they are settled when this code is
 * compiled, not when the report is made. The system, runtime and door texts pass through redact
 * with the caller's RedactFrom as their last step. A failure while reading the door's version or
 * the witness settings is caught here and becomes fixed words, so the exception's own message,
 * which could hold a path, stays out of the report.
 */
#include "desktop/pelorin_desktop/support/report_fields.h"

#include <array>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/core/release.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/platform/file_version.h"
#include "desktop/pelorin_desktop/support/support_words.h"
#include "seal/public/seal.h"

namespace desktop::support {
namespace {

namespace fs = std::filesystem;

// "Dec 17 2026", as the compiler writes the day it built this file, as "2026-12-17".
std::string build_date() {
  // __DATE__ has fixed columns: the month's three letters at 0, the day at 4 and the year at 7,
  // which the substr calls below rely on.
  static constexpr std::string_view DATE = __DATE__;
  static constexpr std::array<std::string_view, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Ends as the month's index from 0, so "Jul" stops at 6 and is written as 7, then padded to
  // "07".
  std::size_t month = 0;
  while (month < MONTHS.size() && MONTHS[month] != DATE.substr(0, 3)) ++month;
  std::string day(DATE.substr(4, 2));
  // The compiler pads a one-digit day with a space, not a zero: "Jul  4 2026" gives " 4" here,
  // then "04", and the whole becomes "2026-07-04".
  if (day[0] == ' ') day[0] = '0';
  const std::string number = std::to_string(month + 1);
  return std::string(DATE.substr(7, 4)) + "-" + (number.size() == 1 ? "0" : "") + number + "-" + day;
}

// Clang is asked for first because it also defines __GNUC__, and would otherwise be given the GCC
// version it imitates. runtime_name tests in the same order, so that the label and the version
// speak of the same compiler.
std::string compiler_version() {
#if defined(__clang__)
  return std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
         std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
  return std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." + std::to_string(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_FULL_VER)
  return std::to_string(_MSC_FULL_VER);
#else
  return "unknown";
#endif
}

// The kind of a failure, in words that carry nothing of a path or a name.
std::string kind_of(const std::exception& failure) {
  if (const auto* error = dynamic_cast<const Error*>(&failure)) {
    // There is no default: a kind not listed here leaves the switch and goes on to the tests
    // below.
    switch (error->kind()) {
      case ErrorKind::refused:
        return "refused";
      case ErrorKind::timed_out:
        return "a lock not had in time";
      case ErrorKind::system:
        return "a system error";
    }
  }
  if (dynamic_cast<const std::system_error*>(&failure) != nullptr) return "a system error";
  return "a failure to read";
}

}  // namespace

std::string install_type(const own_files::ProgramFolder& program) {
  return program.from_source ? "source" : "installed build";
}

std::string system_text(const SystemName& system, const RedactFrom& from) {
  const std::string name = system.name.empty() ? "unknown" : system.name;
  return redact(name + " " + system.release + " (version " + system.version + ", " + system.machine + ")", from);
}

std::string runtime_name() {
#if defined(__clang__)
  return "Clang";
#elif defined(__GNUC__)
  return "GCC";
#elif defined(_MSC_VER)
  return "MSVC";
#else
  return "C++";
#endif
}

std::string runtime_text(const RedactFrom& from) {
#ifdef NDEBUG
  const std::string tag = "release";
#else
  const std::string tag = "debug";
#endif
  // The word size is that of the program, not of the system: 8-byte pointers give "64bit".
  return redact(
      compiler_version() + " [" + tag + ", " + build_date() + ", " + std::to_string(sizeof(void*) * 8) + "bit]", from);
}

std::string seal_version() { return seal::LIBRARY_VERSION; }

// The system is a parameter so that the file name follows the system asked about; only Windows
// adds ".exe".
std::string door_text(const own_files::ProgramFolder& program, const RedactFrom& from, System system) {
  const std::string name = std::string(DOOR) + (system == System::windows ? ".exe" : "");
  const fs::path door = program.folder.empty() ? fs::path() : program.folder / name;
  std::error_code ec;
  // symlink_status does not follow links, so a link with the door's name counts as not there. The
  // error code keeps a failed lookup from throwing; it too ends as not there.
  const bool there = !door.empty() && fs::is_regular_file(fs::symlink_status(door, ec));
  std::string line;
  if (program.from_source) {
    // A build from source makes the door beside the desktop program, from the same tree and
    // release, with the MCP server it needs compiled into it.
    line = there ? std::string(DOOR) + ": present from source, version " + std::string(VERSION) +
                       ", its MCP server built into it"
                 : std::string(DOOR) + ": not found (running from source, with no mcp_door folder)";
    return redact(line, from);
  }
  if (!there) return redact(std::string(DOOR) + ": not found beside the app", from);
  try {
    const std::optional<std::string> version = program_file_version(door);
    // A file without a version gives "not given"; a failure to read it goes to the catch below and
    // is worded differently.
    line = std::string(DOOR) + ": present, file version " + version.value_or("not given");
  } catch (...) {
    line = std::string(DOOR) + ": present, its version could not be read (" + kind_of(caught_expected()) + ")";
  }
  return redact(line, from);
}

std::string witness_text(Engine* engine) {
  if (engine == nullptr) return "could not be read: there is no engine folder";
  try {
    const std::optional<pins::Settings> settings = pins::read_settings(*engine);
    if (!settings) return "not set up";
    return "set up, key_id " + settings->witness_key_id;
  } catch (...) {
    // The failure's details are dropped on purpose of the fixed sentence below, which says what
    // the person can do.
    caught_expected();
    return "could not be read: its settings file is not usable; set the witness again in Settings";
  }
}

}  // namespace desktop::support
