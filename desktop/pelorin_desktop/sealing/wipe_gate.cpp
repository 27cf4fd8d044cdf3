/*
 * Turns what lies beside an empty ledger into either a refusal or the fields its first row must
 * carry. Reading the disk is kept apart from deciding: read_folder_evidence gathers, evidence_of
 * names a wipe, and policy_of and first_row_fields build on that. The answer also depends on the
 * calling thread's setup run, which SetupRun swaps in and puts back. Nothing in the decision looks
 * at the ledger itself, so a caller must already know that it is empty and has no saved head.
 */
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"

#include <algorithm>
#include <system_error>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/sealing/count_words.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/platform/link_safety.h"

namespace desktop {
namespace {

// The longest first line read for the started-again note.
constexpr std::size_t FIRST_LINE_MAX = 1048576;
constexpr std::size_t FIRST_PIECE = 8192;

// An error while looking counts as no file, because the error_code overload returns false instead
// of throwing.
bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Fails the other way from is_file: a mark that cannot be looked at must not pass for a missing
// one, which evidence_of would read as a wipe.
bool exists_here(const std::filesystem::path& path) {
  try {
    return seal::look(path).has_value();
  } catch (const std::system_error&) {
    // Something is there that cannot be looked at: it is there.
    return true;
  }
}

// Keeps absent apart from null, so carries can compare absence too.
std::optional<nlohmann::json> field_of(const nlohmann::json& row, const char* key) {
  const auto found = row.find(key);
  if (found == row.end()) return std::nullopt;
  return *found;
}

}  // namespace

std::string clean_wipe_ack(const nlohmann::json& value) {
  if (!value.is_string()) refuse("the acknowledgement of the wipe must be text");
  // Decoded to code points so that the limit below counts characters, not bytes; bytes that are
  // not UTF-8 are refused like a value that is not text.
  const std::optional<std::u32string> points = decode_utf8(value.get_ref<const std::string&>());
  if (!points) refuse("the acknowledgement of the wipe must be text");
  std::size_t begin = 0;
  std::size_t end = points->size();
  while (begin < end && is_text_space((*points)[begin])) ++begin;
  while (end > begin && is_text_space((*points)[end - 1])) --end;
  if (begin == end) refuse("the acknowledgement of the wipe is empty; say why the record is started again");
  if (end - begin > static_cast<std::size_t>(WIPE_ACK_MAX)) {
    refuse("the acknowledgement of the wipe is longer than 1000 characters");
  }
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = (*points)[i];
    // Runs after trimming, so a control character that counts as a blank is dropped at the ends
    // but refused inside.
    if (c < 32 || c == 127) refuse("the acknowledgement of the wipe holds a line break or another control character");
    append_utf8(out, c);
  }
  return out;
}

SetupState setup_state(Engine& engine) { return engine.kept().setup_runs.get().state.get(); }

SetupRun::SetupRun(Engine& engine, std::optional<std::string> ack, bool resumed, std::optional<std::string> wiped)
    : runs_(engine.kept().setup_runs.get().state), before_(runs_.get()) {
  // Only depth builds on the earlier state: a run nested in another goes from 1 to 2 but takes its
  // own ack, resumed and wiped.
  runs_.set(SetupState{before_.depth + 1, std::move(ack), resumed, std::move(wiped)});
}

// Must run on the thread that made the value, and nested runs must end innermost first, or a stale
// state is put back.
SetupRun::~SetupRun() { runs_.set(before_); }

FolderEvidence read_folder_evidence(Engine& engine) {
  FolderEvidence folder;
  folder.config = is_file(engine.root() / CONFIG);
  folder.mark = exists_here(engine.root() / SETUP_MARK);
  folder.log = read_log_state(engine);
  return folder;
}

// Log lines with a config but no mark fall through to the config sentence. A config with its mark
// and no log lines gives none: that is a first setup cut off, which policy_of handles.
std::optional<std::string> evidence_of(const FolderEvidence& folder) {
  if (folder.log.holds_lines) {
    if (folder.config && folder.mark) return std::string(EVIDENCE_LOG_AND_MARK);
    if (!folder.config) return std::string(EVIDENCE_LOG_NO_CONFIG);
  }
  if (folder.config && !folder.mark) return std::string(EVIDENCE_CONFIG_NO_MARK);
  return std::nullopt;
}

std::optional<std::string> policy_of(const FolderEvidence& folder, const SetupState& setup) {
  // Comes first, so not even an acknowledgement gets past a log problem.
  if (folder.log.problem) return folder.log.problem;
  if (!setup.ack) {
    if (const std::optional<std::string> evidence = evidence_of(folder)) return *evidence + std::string(GO_ON);
  }
  // Depth 0 means outside setup, where a set-up folder may not start a record. A folder with no
  // config and no log lines passes.
  if (folder.config && setup.depth == 0) return std::string(FINISH_SETUP);
  return std::nullopt;
}

nlohmann::json first_row_fields(const FolderEvidence& folder, const SetupState& setup) {
  if (const std::optional<std::string> reason = policy_of(folder, setup)) {
    refuse(std::string(NOTHING_SEALED) + *reason);
  }
  nlohmann::json fields = nlohmann::json::object();
  if (setup.ack) {
    // Evidence still on disk wins over what the run carried in wiped; the fixed sentence is the
    // last resort.
    if (const std::optional<std::string> evidence = evidence_of(folder)) {
      fields[AFTER_WIPE] = *evidence;
    } else if (setup.wiped) {
      fields[AFTER_WIPE] = *setup.wiped;
    } else {
      fields[AFTER_WIPE] = std::string(WIPED_ACKED);
    }
    fields[WIPE_ACK] = *setup.ack;
  } else if (setup.resumed) {
    fields[AFTER_WIPE] = std::string(FOUND_EMPTY);
  }
  return fields;
}

std::optional<std::string> log_problem(Engine& engine) { return read_log_state(engine).problem; }

std::optional<std::string> wipe_evidence(Engine& engine) { return evidence_of(read_folder_evidence(engine)); }

std::optional<std::string> first_row_refused(Engine& engine) {
  return policy_of(read_folder_evidence(engine), setup_state(engine));
}

// Other keys in the row are ignored. Empty fields match only a row that has neither key.
bool carries(const nlohmann::json& row, const nlohmann::json& fields) {
  for (const char* key : {AFTER_WIPE, WIPE_ACK}) {
    if (field_of(row, key) != field_of(fields, key)) return false;
  }
  return true;
}

std::int64_t whole_rows(Engine& engine, std::int64_t up_to) {
  const std::filesystem::path ledger = engine.root() / LEDGER;
  try {
    seal::UniqueFd fd = seal::open_to_read_if_there(ledger);
    if (!fd) return 0;
    std::int64_t rows = 0;
    while (rows < up_to) {
      const std::string piece = seal::read_at_most(fd.get(), 1 << 16);
      if (piece.empty()) break;
      for (const char c : piece) {
        // Leaves only this piece; the outer condition then ends the reading. With up_to 1, a
        // ledger of three rows gives 1.
        if (c == '\n' && ++rows >= up_to) break;
      }
    }
    return rows;
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::not_a_directory) return 0;
    system_failure("sealed/ledger.jsonl could not be read: " + seal::error_text(e.code()));
  }
}

std::optional<nlohmann::json> started_again(Engine& engine) {
  std::string first;
  try {
    seal::UniqueFd fd = seal::open_to_read_if_there(engine.root() / LEDGER);
    if (!fd) return std::nullopt;
    // Read in pieces that grow from a few pages: the first line is short, and a piece as large
    // as the limit would fill a megabyte of fresh memory to find it.
    std::size_t want = FIRST_PIECE;
    while (first.size() < FIRST_LINE_MAX) {
      // Full pieces of 8192, 16384 and so on reach 1040384 bytes after seven reads, so the eighth
      // is cut to the 8192 left.
      const std::string piece = seal::read_at_most(fd.get(), std::min(want, FIRST_LINE_MAX - first.size()));
      want *= 2;
      if (piece.empty()) break;
      first += piece;
      // Searching the new piece is enough, as a single byte cannot be split between two pieces.
      if (piece.find('\n') != std::string::npos) break;
    }
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  const std::size_t end = first.find('\n');
  if (end == std::string::npos) return std::nullopt;
  // With exceptions turned off, a broken line comes back as a discarded value, tested next.
  nlohmann::json row = nlohmann::json::parse(first.substr(0, end), nullptr, false);
  if (row.is_discarded() || !row.is_object()) return std::nullopt;
  const auto after = row.find(AFTER_WIPE);
  if (after == row.end() || !after->is_string()) return std::nullopt;
  return row;
}

std::string rows_deleted_sentence(std::int64_t saved_rows) {
  return std::string(NOTHING_SEALED) + "sealed/ledger.jsonl has no rows, but seal_head.json saved " +
         rows_text(saved_rows) + ": sealed rows were deleted";
}

}  // namespace desktop
