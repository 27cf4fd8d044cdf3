/*
 * Keeps a pin record as a new file in one folder and, for the mirrored sink, copies it with a send
 * file into further folders. The first folder picks the name by trying suffixes until one is free;
 * the other places must take that exact name, so there a name already in use either holds the same
 * bytes or is a conflict. A failure in the first folder's pin goes to the caller, while later
 * failures are gathered into one problem that the caller reads after the put.
 */
#include "seal/witness/pin_sinks.h"

#include <algorithm>
#include <system_error>
#include <typeinfo>

#include "seal/evidence/pin_record.h"
#include "seal/ledger/namespace_rule.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/witness/pin_files.h"

namespace seal {
namespace {

namespace fs = std::filesystem;

constexpr int MAX_SUFFIX = 999;

// Tells a name already in use from other failures: put then tries the next suffix and put_file
// compares bytes, while other system errors are thrown on.
bool taken(const std::system_error& e) { return e.code() == std::errc::file_exists; }

bool something_at(const fs::path& path) {
  try {
    return look(path).has_value();
  } catch (const std::system_error&) {
    return true;  // what cannot be looked at is not a free name
  }
}

std::string joined(const std::vector<SinkProblem>& problems) {
  std::string text;
  for (const SinkProblem& p : problems) text += (text.empty() ? "" : "; ") + p.message();
  return text;
}

// How a failure reads in a sink problem: its message, or the name of its kind.
std::string why_of(const std::exception& e) {
  const std::string message = e.what();
  return message.empty() ? typeid(e).name() : message;
}

}  // namespace

// The first failure is not counted in others: three failures give others = 2 and ", and 2 more
// places failed too".
std::string SinkProblem::message() const {
  std::string tail;
  if (others == 1)
    tail = ", and 1 more place failed too";
  else if (others > 1)
    tail = ", and " + std::to_string(others) + " more places failed too";
  if (beside)
    return "could not write the send file beside the pin in " + sink + ": " + why + tail + "; the pin itself is kept";
  return "could not keep the pin in " + sink + ": " + why + tail + "; the pin is kept in the pins folder";
}

// The base class is built before the members, so the text is joined before problems is moved from.
SinkFailed::SinkFailed(std::vector<SinkProblem> problems, fs::path kept)
    : std::runtime_error(joined(problems)), problems_(std::move(problems)), kept_(std::move(kept)) {}

fs::path DirectorySink::put(const Json& record) {
  fs::create_directories(path_);
  const std::string stem = stem_of(record);
  const std::string bytes = pin_bytes(record);
  for (int n = 0; n <= MAX_SUFFIX; ++n) {
    // The bare stem comes first, then "-1" up to "-999", so at most 1000 names are tried.
    const std::string name = n == 0 ? stem + ".json" : stem + "-" + std::to_string(n) + ".json";
    // A name whose send file is there stays used, even when its pin was removed.
    if (something_at(path_ / send_name(name))) continue;
    try {
      // The create itself settles who owns the name: a writer that loses it to another gets
      // file_exists and goes on to the next suffix.
      create_new_file(path_ / name, bytes, 0444);
      return path_ / name;
    } catch (const std::system_error& e) {
      if (!taken(e)) throw;
    }
  }
  throw Refused("could not find a free pin name in " + path_.string());
}

// Can be repeated: a second call with the same name and bytes finds the first file and returns its
// path.
fs::path DirectorySink::put_file(const std::string& name, std::string_view bytes) {
  fs::create_directories(path_);
  const fs::path target = path_ / name;
  try {
    create_new_file(target, bytes, 0444);
    return target;
  } catch (const std::system_error& e) {
    if (!taken(e)) throw;
  }
  std::string there;
  try {
    there = read_plain_file(target);
  } catch (const std::exception& e) {
    throw SinkConflict(name + " is already there and cannot be read (" + e.what() + "), and is never overwritten");
  }
  if (there != bytes) throw SinkConflict(name + " is already there with other bytes, and is never overwritten");
  return target;
}

std::vector<std::string> DirectorySink::names() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.ends_with(".json")) out.push_back(std::move(name));
  }
  // An error partway drops the names gathered so far, so a partial listing is never returned; a
  // folder that cannot be opened also gives an empty list.
  if (ec) out.clear();
  std::sort(out.begin(), out.end());
  return out;
}

MirrorSink::MirrorSink(const fs::path& primary, const std::vector<fs::path>& secondaries, std::string ns,
                       const FolderNames& names)
    : primary_(primary), namespace_(std::move(ns)) {
  if (!is_namespace(std::string_view(namespace_)))
    throw Refused(
        "a namespace must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, "
        "starting with a letter or digit, such as the store's name");
  // Places are compared as the system will reach them: absolute, every link resolved, and
  // in one case where the folders ignore it.
  auto reached = [&](const fs::path& place) { return names.normcase(names.resolve(place)); };
  // The primary sits at index 0, which is how the loop picks the message; each accepted place is
  // added too, so secondaries are also compared with one another.
  std::vector<std::pair<std::string, fs::path>> seen{{reached(primary), primary}};
  for (const fs::path& place : secondaries) {
    const std::string real = reached(place);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i].first != real) continue;
      if (i == 0) throw Refused("the place " + place.string() + " is the pins folder again; give each place once");
      throw Refused("the place " + place.string() + " is the place " + seen[i].second.string() +
                    " again; give each place once");
    }
    seen.emplace_back(real, place);
    secondaries_.emplace_back(place);
  }
}

fs::path MirrorSink::put(const Json& record) {
  // Comes first because it chooses the name the other places must use; if it throws, none of them
  // is touched.
  const fs::path kept = primary_.put(record);
  problems_.clear();
  const std::string name = kept.filename().string();
  const std::string pin = pin_bytes(record);
  const std::string send = send_bytes(record);

  struct Failure {
    std::string place, why;
    bool beside;
  };
  std::vector<Failure> failures;
  try {
    primary_.put_file(send_name(name), send);
  } catch (const std::exception& e) {
    failures.push_back({primary_.path().string(), why_of(e), true});
  }
  // Each place has its own try, so one failure does not stop the next. A pin that fails leaves
  // that place's send file unwritten, and the place counts once.
  for (DirectorySink& place : secondaries_) {
    try {
      place.put_file(name, pin);
      place.put_file(send_name(name), send);
    } catch (const std::exception& e) {
      failures.push_back({place.path().string(), why_of(e), false});
    }
  }
  // Folded into one problem led by the earliest failure: the primary's send file and one secondary
  // failing give beside = true and others = 1.
  if (!failures.empty())
    problems_.push_back(
        SinkProblem{failures[0].place, failures[0].why, static_cast<int>(failures.size() - 1), failures[0].beside});
  return kept;
}

}  // namespace seal
