/*
 * Carries out a person's correction or removal of one fact file. Both edits check the path's
 * shape, take the memory lock, then compare the live file's SHA-256 with the hash they were given,
 * so an edit based on stale text is refused before anything changes. A correction hands its new
 * bytes to seal_memory; a removal rebuilds the index without the lines naming the fact, deletes
 * the live file and seals the new index. Either way the last row sealed is the answer.
 */
#include "desktop/pelorin_desktop/pages/fact_edits.h"

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/walk/live_path.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "seal/public/helpers.h"

namespace desktop::pages {
namespace {

namespace fs = std::filesystem;

void check_name(std::string_view rel) {
  // The bare folder prefix and a path with a further slash after it both fail, so an edit can
  // reach only files directly under the facts folder.
  const bool fact = rel.starts_with(memory::FACTS) && rel.size() > memory::FACTS.size() &&
                    rel.find('/', memory::FACTS.size()) == std::string_view::npos;
  if (!fact) refuse(memory::quoted_literal(rel) + " is not a fact file");
}

// The live fact's path, once its bytes are those the page showed. The caller holds the memory lock.
fs::path shown_fact(Engine& engine, std::string_view rel, std::string_view seen_sha256) {
  const fs::path live = live_path(engine, rel);
  std::string bytes;
  std::string why;
  const PlainRead read = read_plain(live, ANY_SIZE, bytes, why);
  if (read != PlainRead::read) {
    // A file that has gone is a refusal told to the person; one that is present but unreadable is
    // a system failure carrying the reader's reason.
    if (!is_regular(live)) refuse(std::string(rel) + " is not there any more");
    system_failure(std::string(rel) + " could not be read: " + why);
  }
  // The hash covers the file's raw bytes, before any line ending is changed, so seen_sha256 must
  // have been taken the same way.
  if (seal::sha256_hex(bytes) != seen_sha256)
    refuse(std::string(rel) + " changed since the page showed it; look again before you change it");
  return live;
}

std::string read_index(Engine& engine) {
  std::string bytes;
  std::string why;
  if (read_plain(live_path(engine, memory::INDEX), ANY_SIZE, bytes, why) != PlainRead::read)
    system_failure(std::string(memory::INDEX) + " could not be read: " + why);
  if (!memory::is_utf8_text(bytes)) refuse(std::string(memory::INDEX) + " is not UTF-8 text");
  return bytes;
}

bool name_goes_on(char32_t c) { return memory::letter_or_digit(c) || c == '_' || c == '.' || c == '-'; }

// Whether the line names the fact: "facts/" and its file name, not followed by more of a name.
bool names_fact(std::string_view line, std::string_view name) {
  const std::string needle = "facts/" + std::string(name);
  // The search goes on after a rejected hit, because a longer name may stand earlier in the line.
  // For the name a.md in "facts/a.md.bak facts/a.md", the first hit is followed by a dot and is
  // rejected, and the second ends the line and counts.
  for (std::size_t at = line.find(needle); at != std::string_view::npos; at = line.find(needle, at + 1)) {
    const std::size_t after = at + needle.size();
    if (after >= line.size()) return true;
    std::size_t width = 0;
    if (!name_goes_on(memory::char_at(line, after, width))) return true;
  }
  return false;
}

}  // namespace

nlohmann::json correct_fact(Engine& engine, std::string_view rel, std::string_view text, std::string_view seen_sha256) {
  check_name(rel);
  if (!memory::has_visible(text)) refuse(std::string(EMPTY_CORRECTION));
  const memory::MemoryLock lock(engine);
  // Called for its refusals alone; the path it returns is not needed here. It must run under the
  // lock so that no other holder of the lock can write between this comparison and the seal.
  shown_fact(engine, rel, seen_sha256);
  std::string bytes = memory::lf_only(text);
  if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
  const SealedRows sealed = memory::seal_memory(engine, {{std::string(rel), bytes}}, std::string(BY_PERSON),
                                                {.note = "corrected " + std::string(rel)});
  return sealed.rows.back();
}

nlohmann::json remove_fact(Engine& engine, std::string_view rel, std::string_view seen_sha256) {
  check_name(rel);
  const memory::MemoryLock lock(engine);
  const fs::path live = shown_fact(engine, rel, seen_sha256);
  // The index is read before anything is deleted, so an index that cannot be read stops the
  // removal with the fact still in place.
  const std::string index = read_index(engine);
  if (!is_regular(sealed_copy(engine, rel)))
    refuse(std::string(rel) + " has never been sealed; wait a moment and try again, so a copy is kept");
  if (const std::optional<std::string> problem = store_problem(engine))
    refuse("nothing was removed, the sealed store does not check out: " + *problem);
  const std::string_view name = rel.substr(memory::FACTS.size());
  std::string kept;
  int dropped = 0;
  // Each line is taken together with its line break, and the last may have none, so the lines kept
  // stay byte for byte as they were: "a\nb" is walked as "a\n" and then "b".
  for (std::size_t start = 0; start < index.size();) {
    std::size_t end = index.find('\n', start);
    end = end == std::string::npos ? index.size() : end + 1;
    const std::string_view line(index.data() + start, end - start);
    if (names_fact(line, name)) {
      ++dropped;
    } else {
      kept += line;
    }
    start = end;
  }
  std::error_code ec;
  fs::remove(live, ec);
  // A failed delete stops here, before the index is sealed, so no row records a removal that did
  // not happen.
  if (ec) system_failure(std::string(rel) + " could not be deleted: " + ec.message());
  std::string note = "removed " + std::string(rel);
  // No matching line is allowed too: the note then names the fact alone, and the index is still
  // sealed so that the removal has its row.
  if (dropped == 1) note += " and its line in the index";
  if (dropped > 1) note += " and " + std::to_string(dropped) + " index lines";
  const SealedRows sealed =
      memory::seal_memory(engine, {{std::string(memory::INDEX), kept}}, std::string(BY_PERSON),
                          {.note = note, .store_checked = true, .extra = {{"removes", std::string(rel)}}});
  return sealed.rows.back();
}

}  // namespace desktop::pages
