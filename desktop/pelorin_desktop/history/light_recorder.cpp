/*
 * Queues each line of the light's history in memory and appends the queue to the file, so a failed
 * write leaves its lines waiting for the next one. The public methods take the lock and write
 * takes it again, which is why it is recursive; flush and trim take none and rely on their caller
 * holding it. Nothing retries on a timer: waiting lines go out only when a later call writes
 * something.
 */
#include "desktop/pelorin_desktop/history/light_recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "seal/platform/append_open.h"
#include "seal/platform/file_io.h"
#include "seal/platform/whole_file.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// A failed look and a missing entry both count as not being of the kind.
bool is_kind(const fs::path& path, EntryLook::Kind kind) {
  std::error_code ec;
  const auto found = look_at(path, ec);
  return !ec && found && found->kind == kind;
}

// Drops one line of a list grown past its room: the oldest alive line among all but the
// newest, or the oldest line when there is none, so a kept red is never the one lost.
void drop_one(std::vector<LightLine>& lines) {
  // The list must not be empty, as its last element is set apart here; flush calls this only above
  // PENDING_MAX.
  const auto last = lines.end() - 1;
  const auto alive = std::find_if(lines.begin(), last, [](const LightLine& l) { return l.event == "alive"; });
  lines.erase(alive != last ? alive : lines.begin());
}

}  // namespace

Recorder::Recorder(Engine& engine, const Clock& clock) : engine_(engine), clock_(clock) {}

void Recorder::opened() {
  std::lock_guard hold(lock_);
  trim();
  write(event_line("open", clock_.now()));
}

void Recorder::closed() {
  std::lock_guard hold(lock_);
  write(event_line("closed", clock_.now()));
}

void Recorder::heard(const Status& status) {
  const auto word = state_value(status.state());
  // Cut the same way as in colour_line before comparing, so reasons that differ only after
  // character 300 count as unchanged.
  const std::string reason = first_characters(status.reason(), REASON_MAX);
  std::lock_guard hold(lock_);
  // An empty optional differs from any word, so the first status heard gives a colour line. The
  // values are stored whether or not the write lands, because a failed line waits in the queue and
  // need not be made again.
  if (last_state_ != word || last_reason_ != reason) {
    last_state_ = std::string(word);
    last_reason_ = reason;
    write(colour_line(word, reason, clock_.now()));
    return;
  }
  const TimePoint now = clock_.now();
  if (!last_written_ || now - *last_written_ >= std::chrono::seconds(ALIVE_SECONDS)) {
    write(event_line("alive", now));
  }
}

std::vector<LightLine> Recorder::unwritten() const {
  std::lock_guard hold(lock_);
  return pending_;
}

void Recorder::write(LightLine line) {
  // A folder that is not set up gets no file at all, and nothing is kept for it.
  if (!is_kind(engine_.folder().config(), EntryLook::Kind::plain)) return;
  std::lock_guard hold(lock_);
  if (!open_written_ && !line.is_open()) pending_.push_back(event_line("open", clock_.now()));
  if (line.is_open()) open_written_ = true;
  pending_.push_back(std::move(line));
  flush();
}

void Recorder::flush() {
  try {
    const fs::path jobs = engine_.folder().jobs();
    if (!is_kind(jobs, EntryLook::Kind::folder)) {
      const int made = seal::make_folder(jobs, 0755);
      if (made != 0 && made != EEXIST) throw std::system_error(made, std::generic_category());
      // EEXIST does not say what is there, so the entry is looked at again before a file is opened
      // beneath it.
      if (!is_kind(jobs, EntryLook::Kind::folder)) throw std::system_error(ENOTDIR, std::generic_category());
    }
    // Opened anew for each flush, so lines go to the file now under this name even after trim has
    // replaced it.
    seal::UniqueFd fd = seal::open_to_append(engine_.folder().file(LIGHT_FILE));
    std::error_code ec;
    const EntryLook look = look_open(fd.get(), ec);
    // The check is made on the open descriptor, so it holds for the very file written to; a file
    // with a second hard link is refused, as appending would change it under its other name too.
    if (ec || look.kind != EntryLook::Kind::plain || look.links != 1) {
      throw std::system_error(EINVAL, std::generic_category());
    }
    while (!pending_.empty()) {
      const std::string bytes = pending_.front().text + "\n";
      const seal::IoResult wrote = seal::write_every_byte(fd.get(), bytes.data(), bytes.size());
      if (wrote.error != 0) throw std::system_error(wrote.error, std::generic_category());
      // Removed only once written, so a failure midway keeps the unwritten rest in order and does
      // not repeat the lines before it.
      pending_.erase(pending_.begin());
    }
    // Reached only when the whole queue has landed, so a colour line also puts off the next alive
    // line, and a failure does not.
    last_written_ = clock_.now();
  } catch (...) {
    caught_expected();
    while (pending_.size() > PENDING_MAX) drop_one(pending_);
  }
}

void Recorder::trim() {
  const std::vector<LightLine> lines = read_light(engine_);
  // read_light also gives no lines for a file it could not read, so such a file is left alone
  // instead of being replaced.
  if (lines.empty()) return;
  const TimePoint cut = clock_.now() - std::chrono::days(LIGHT_KEEP_DAYS);
  if (lines.front().at >= cut) return;
  std::vector<const LightLine*> kept;
  std::vector<const LightLine*> run;
  for (const LightLine& line : lines) {
    if (line.at < cut) {
      if (line.is_open()) {
        run = {&line};
      } else if (line.is_closed()) {
        run.clear();
      } else if (line.is_colour() && !run.empty()) {
        // Only the opening and the latest colour of a run still open at the cut are remembered;
        // alive lines change nothing.
        run = {run.front(), &line};
      }
      continue;
    }
    if (!run.empty() && !line.is_open()) kept.insert(kept.end(), run.begin(), run.end());
    run.clear();
    kept.push_back(&line);
  }
  std::string bytes;
  for (const LightLine* line : kept) bytes += line->text + "\n";
  try {
    seal::WholeFileOptions options;
    options.temporary_name = "light.jsonl.tmp";
    options.clear_temporary = [](const fs::path& temporary) { seal::remove_file_entry(temporary); };
    seal::write_whole_file(engine_.folder().file(LIGHT_FILE), bytes, options);
  } catch (...) {
    caught_expected();
    // The old file stays as it was.
  }
}

}  // namespace desktop
