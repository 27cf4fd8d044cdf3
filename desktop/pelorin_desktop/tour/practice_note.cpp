/*
 * Makes, recognises and changes the tour's practice file. practice_view reads the live file and
 * its sealed copy and compares each with the two exact texts practice_text builds, and the other
 * calls decide from that view. prepare_practice seals the "left" version when no usable note is
 * there; change_practice then writes the other word to the live file without sealing it, so the
 * two differ until one of them is brought into line.
 */
#include "desktop/pelorin_desktop/tour/practice_note.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/platform/existing_open.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/tour/tour_state.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"
#include "desktop/pelorin_desktop/walk/live_path.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace desktop::tour {
namespace {

namespace fs = std::filesystem;

const std::string PRACTICE_PATH = std::string(PRACTICE);

// The bytes of a plain file at path; none when nothing, a link or anything but a plain file is
// there. A plain file that cannot be read raises.
std::optional<std::string> plain_bytes(const fs::path& path) {
  std::optional<seal::FileStatus> status;
  try {
    status = seal::look(path);
  } catch (const std::system_error& e) {
    system_failure(PRACTICE_PATH + " could not be read: " + seal::error_text(e.code()));
  }
  // A link is turned away before anything is read through it.
  if (!status || seal::is_link_status(*status) || status->type != seal::EntryType::regular) return std::nullopt;
  std::string bytes;
  std::string why;
  switch (read_plain(path, TEXT_FILE_MAX, bytes, why)) {
    case PlainRead::read:
      return bytes;
    // A refused read counts as no usable file, while a failed one raises below.
    case PlainRead::refused:
      return std::nullopt;
    case PlainRead::failed:
      break;
  }
  system_failure(PRACTICE_PATH + " could not be read: " + why);
}

std::string other_word(const std::string& word) { return std::string(word == WORD_LEFT ? WORD_RIGHT : WORD_LEFT); }

}  // namespace

std::string practice_text(std::string_view word) {
  return "This is a practice file for the first run tour of Pelorin.\n"
         "It is not your agent's memory. Nothing reads it.\n"
         "\n"
         "The tour changes one word in the line below, to show what happens when\n"
         "something changes without your OK.\n"
         "\n"
         "The spare key is on the " +
         std::string(word) + " shelf.\n";
}

std::optional<std::string> word_of(std::string_view bytes) {
  // The whole text has to match, so one added space or a changed line end makes it neither
  // version.
  for (const std::string_view word : {WORD_LEFT, WORD_RIGHT}) {
    if (bytes == practice_text(word)) return std::string(word);
  }
  return std::nullopt;
}

PracticeView practice_view(Engine& engine) {
  PracticeView view;
  std::optional<fs::path> live;
  try {
    live = live_path(engine, PRACTICE);
  } catch (const Error&) {
    // A link on the way: no live file the tour could use.
    live.reset();
  }
  if (live) view.live = plain_bytes(*live);
  view.sealed = plain_bytes(engine.folder().sealed_copy(PRACTICE));
  if (view.live) view.word = word_of(*view.live);
  if (view.sealed) view.sealed_word = word_of(*view.sealed);
  // A live file with no sealed copy is waiting too, since a filled optional never equals an empty
  // one; a missing live file is not.
  view.waiting = view.live && view.live != view.sealed;
  return view;
}

// The two texts differ when a change waits, so if both are versions, one is "left" and the other
// "right".
bool tours_own_change(const PracticeView& view) { return view.waiting && view.word && view.sealed_word; }

Prepared prepare_practice(Engine& engine) {
  const PracticeView view = practice_view(engine);
  if (view.waiting) {
    Prepared left{.waiting = true, .before = std::nullopt, .after = std::nullopt};
    // The change is already made here, so before is the sealed word and after the live one. For
    // any other waiting change both stay empty.
    if (view.word && view.sealed_word) {
      left.before = view.sealed_word;
      left.after = view.word;
    }
    return left;
  }
  std::string word;
  // Nothing waits at this point, so a live file equals its sealed copy and its word can be used as
  // it is.
  if (view.live && view.word) {
    word = *view.word;
  } else {
    seal_now(engine, PRACTICE_PATH, practice_text(WORD_LEFT), std::string(BY_TOUR),
             {{"note", std::string(PRACTICE_NOTE)}, {std::string(SAMPLE), true}});
    word = std::string(WORD_LEFT);
  }
  return {.waiting = false, .before = word, .after = other_word(word)};
}

Changed change_practice(Engine& engine) {
  const PracticeView view = practice_view(engine);
  // Asked before the waiting test, so a file that is neither version gets this message even when
  // its change is waiting.
  if (!view.live || !view.word) refuse(std::string(NOT_PRACTICE));
  if (view.waiting) refuse(std::string(ALREADY_WAITING));
  const std::string after = other_word(*view.word);
  const std::string bytes = practice_text(after);
  // In place, as an editor outside the sealed path writes: the same file, from its start, the
  // rest cut off, then forced to disk.
  const fs::path live = live_path(engine, PRACTICE);
  seal::UniqueFd fd;
  try {
    fd = open_existing(live);
  } catch (const std::system_error& e) {
    system_failure(PRACTICE_PATH + " could not be opened: " + seal::error_text(e.code()));
  }
  // Checked on the open file itself, since what is at the path may have changed since the view was
  // taken.
  if (seal::status_of(fd.get()).type != seal::EntryType::regular) refuse(std::string(NOT_PRACTICE));
  const seal::IoResult wrote = seal::write_every_byte(fd.get(), bytes.data(), bytes.size());
  int error = wrote.error;
  // The versions differ in length: going from "right" to "left" makes the text one byte shorter,
  // and without the cut the old last byte would stay at the end.
  if (error == 0) error = seal::truncate_file(fd.get(), static_cast<std::int64_t>(bytes.size()));
  // Each step runs only if the one before it succeeded, so error holds the first failure.
  if (error == 0) error = seal::sync_file(fd.get());
  if (error != 0) {
    system_failure(PRACTICE_PATH +
                   " could not be written: " + seal::error_text(std::error_code(error, std::generic_category())));
  }
  return {.before = *view.word, .after = after};
}

}  // namespace desktop::tour
