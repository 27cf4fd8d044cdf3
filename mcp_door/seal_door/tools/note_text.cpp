/*
 * Reads a note's file under guards and fills a JSON answer with its text or with the reason it is
 * withheld. add_note_text first settles which full SHA-256 the bytes must meet, then has
 * read_note_file fetch them, hashes them and compares. A note that is fine is given out only on a
 * match; one that is not fine is still given, marked as flagged. Each early return leaves its
 * reason in text_withheld.
 */
#include "mcp_door/seal_door/tools/note_text.h"

#include <system_error>

#include "mcp_door/seal_door/core/utf8_replaced.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/verdict/guidance.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/link_test.h"
#include "seal/public/helpers.h"

namespace door {
namespace {

// What reading the note's file found: its bytes, or why they were not read.
struct FileRead {
  // None means the read was refused and withheld says why; an empty note is a present but empty
  // string.
  std::optional<std::string> bytes;
  std::string withheld;
  std::optional<std::uint64_t> size;  // the size a file over the cap was looked at with
};

FileRead withheld(std::string why) { return FileRead{std::nullopt, std::move(why), std::nullopt}; }

FileRead read_note_file(const std::filesystem::path& notes, const std::string& clean) {
  // The link test and the look come before the open, so a link or a special file is turned away
  // without being opened.
  if (const auto link = seal::link_on_path(notes, clean))
    return withheld(*link + " is a link, so the door will not read through it");
  const std::filesystem::path path = notes / clean;
  std::optional<seal::FileStatus> looked;
  try {
    looked = seal::look(path);
  } catch (const std::system_error& e) {
    return withheld("the note could not be opened: " + e.code().message());
  }
  if (!looked) return withheld("the note's file is not there");
  if (looked->type != seal::EntryType::regular || seal::is_link_status(*looked))
    return withheld("the note's path is not a plain file");
  if (looked->size > TEXT_CAP) {
    FileRead out = withheld("the note is " + std::to_string(looked->size) + " bytes, over the " +
                            std::to_string(TEXT_CAP) + " byte cap; not returned");
    out.size = looked->size;
    return out;
  }
  seal::UniqueFd fd;
  try {
    fd = seal::open_to_read(path);
  } catch (const std::system_error& e) {
    return withheld("the note could not be opened: " + e.code().message());
  }
  std::string bytes;
  try {
    // One byte past the cap, 262145, tells a file that is exactly full, which passes, from one
    // that grew after its size was looked at.
    bytes = seal::read_at_most(fd.get(), TEXT_CAP + 1);
    // The open descriptor is matched to the file looked at earlier, and the path is looked at
    // again, to catch a swap between the look and the open.
    const seal::FileStatus opened = seal::status_of(fd.get());
    const auto again = seal::look(path);
    if (!opened.same_file(*looked) || !again || seal::is_link_status(*again))
      return withheld("the note's file changed under the door while it was opened; read again");
  } catch (const std::system_error&) {
    return withheld("the note's file changed under the door while it was opened; read again");
  }
  if (bytes.size() > TEXT_CAP)
    return withheld("the note grew past the " + std::to_string(TEXT_CAP) + " byte cap while it was read; not returned");
  return FileRead{std::move(bytes), "", std::nullopt};
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether the history line's ", sha256 <hex>, chain " digits begin the full sha256.
bool line_agrees(const std::string& line, const std::string& full) {
  constexpr std::string_view OPEN = ", sha256 ";
  // With ", sha256 ab12, chain " the scan stops at the comma, digits is "ab12", and full must
  // start with it. Having no digits counts as disagreement, since an empty prefix would match any
  // hash.
  const std::size_t at = line.find(OPEN);
  if (at == std::string::npos) return false;
  std::size_t end = at + OPEN.size();
  while (end < line.size() && hex_digit(line[end])) ++end;
  const std::string digits = line.substr(at + OPEN.size(), end - at - OPEN.size());
  if (digits.empty() || line.compare(end, 8, ", chain ") != 0) return false;
  return full.starts_with(digits);
}

}  // namespace

void add_note_text(nlohmann::ordered_json& out, const Door& door, seal::Store& store, const std::string& note,
                   const std::optional<std::string>& last_line, bool fine) {
  // A note that is not fine goes on without a row, so its bytes can still be shown, with
  // sealed_sha256 null.
  if (!last_line && fine) {
    out["text_withheld"] = "the note has no ledger row, so there is no sealed text to give";
    return;
  }
  std::optional<std::string> full;
  if (last_line) {
    full = last_sealed(store, note).sha256;
    if (!full && fine) {
      out["text_withheld"] =
          "the note's last ledger row seals no full sha256 (it removed the note, or the row cannot be read), so no "
          "text is vouched for";
      return;
    }
    // The history line and the row come from separate reads; a write between them could pair one
    // row's line with another row's hash.
    if (full && !line_agrees(*last_line, *full)) {
      out["text_withheld"] = "the ledger changed between the history read and the row read; call record_read again";
      return;
    }
  }
  std::string clean;
  try {
    clean = seal::clean_path(note);
  } catch (const seal::Error& e) {
    out["text_withheld"] = "the engine refused the note's name: " + engine_sentence(e);
    return;
  }
  FileRead read = read_note_file(door.store_folder() / "notes", clean);
  if (!read.bytes) {
    out["text_withheld"] = read.withheld;
    if (read.size) out["size"] = *read.size;
    return;
  }
  // Hashed before bad UTF-8 is replaced, so the digest speaks for the file's bytes, not for the
  // shown text.
  const std::string digest = seal::sha256_hex(*read.bytes);
  const bool matches = full && *full == digest;
  bool replaced = false;
  std::string text = utf8_replaced(*read.bytes, replaced);
  out["matches_last_row"] = matches;
  out["text_sha256"] = digest;
  out["sealed_sha256"] = full ? nlohmann::ordered_json(*full) : nlohmann::ordered_json(nullptr);
  out["hash_compared"] =
      "full sha256: all 64 hex characters of the bytes returned, against the full sha256 on the note's last ledger "
      "row as the engine reads its ledger";
  out["text_replaced"] = replaced;
  out["size"] = read.bytes->size();
  if (!full) out["text_line"] = "no readable ledger row seals this note, so nothing vouches for these bytes";
  if (replaced) out["text_replaced_line"] = "the note is not valid UTF-8; each bad byte run is shown as U+FFFD";
  // With fine set, full is present by now, so no match means the bytes differ from the sealed
  // ones.
  if (fine && matches) {
    out["text"] = std::move(text);
    out["text_flagged"] = false;
  } else if (fine) {
    out["text_withheld"] =
        "the note's bytes do not match its last ledger row (changed after the check); not returned, call record_read "
        "again";
  } else {
    out["text"] = std::move(text);
    out["text_flagged"] = true;
  }
}

}  // namespace door
