// The action frame every writing act of the window runs in, and the approvals built on it: I
// Approve on changes waiting for the person, on the guard's red, and the tour's own practice
// change; after an approval that went through whole, one pin started on a thread of its own.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "desktop/pelorin_desktop/auto_pin/allowance.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/controller/held_paths.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/guard/trace_answers.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/memory/set_aside.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/seal_now/spine.h"
#include "desktop/pelorin_desktop/text/joined_text.h"
#include "desktop/pelorin_desktop/tour/tour_approval.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"
#include "desktop/pelorin_desktop/verdict/light_reasons.h"
#include "desktop/pelorin_desktop/walk/live_path.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "seal/public/helpers.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using Answer = Controller::Answer;

constexpr std::string_view SEEN_NEEDED = "I Approve needs what the page showed; nothing was approved. Look again.";
constexpr std::string_view NOTHING_NAMED = "no change was named to approve";
constexpr std::string_view NO_GUARD_CHANGE_NAMED = "no change to the guard was named to approve";
constexpr std::string_view SHOWN_NEEDED = "I Approve needs the change as you were shown it";
constexpr std::string_view APPROVE_NOTE = "I Approve";

// Whether path lies at or inside folder, both in the same form.
bool within(const fs::path& path, const fs::path& folder) {
  // lexically_relative compares names without touching the disk. Against /e/memory, /e/memory/a
  // gives "a", the folder itself gives ".", and /e/notes gives "../notes", whose first part marks
  // it as outside. An empty result means no relative path could be made.
  const fs::path rest = path.lexically_relative(folder);
  return !rest.empty() && *rest.begin() != "..";
}

// Where a name points, as written and with every link followed, each against the engine
// folder in the same form: the guard's own files are refused with the guard's sentence, a
// place outside the folder (or the folder itself) with its own.
void check_place(Engine& engine, const std::string& rel) {
  const fs::path written_root = fs::absolute(engine.root()).lexically_normal();
  std::error_code ec;
  // The root is resolved too: if the engine folder is itself reached through a link, a resolved
  // file set against the unresolved root would look outside it. A root that cannot be resolved
  // falls back to its written form.
  fs::path resolved_root = fs::weakly_canonical(engine.root(), ec);
  if (ec) resolved_root = written_root;
  const fs::path written = (written_root / rel).lexically_normal();
  // Follows links in the part of the path that exists, so a memory/a linked into the guard's
  // folder shows where it leads, which the written form alone would miss.
  fs::path resolved = fs::weakly_canonical(engine.root() / rel, ec);
  if (ec) resolved = written;
  const std::string guards(guard::GUARDS);
  const std::string sealed_guards = "sealed/notes/" + guards;
  // Both forms go through the guard test before either is tested for lying outside, so a name that
  // fails both ways gets the guard's sentence.
  for (const auto& [place, root] : {std::pair{written, written_root}, std::pair{resolved, resolved_root}}) {
    if (within(place, root / guards) || within(place, root / sealed_guards)) {
      std::string sentence(guard::NOT_APPROVED);
      // 5 is the length of "{rel}". The sentence must hold that mark, or find gives npos and
      // replace throws out_of_range.
      sentence.replace(sentence.find("{rel}"), 5, rel);
      refuse(sentence);
    }
  }
  for (const auto& [place, root] : {std::pair{written, written_root}, std::pair{resolved, resolved_root}}) {
    // within counts the folder itself as inside, so a rel such as "memory/.." that folds back to
    // the root is caught by its "." here.
    const fs::path rest = place.lexically_relative(root);
    if (!within(place, root) || rest == ".")
      refuse(rel + " is outside the engine folder, so there is nothing there to approve");
  }
}

// The SHA-256 of the file's bytes now, read without following a link; none when it cannot be
// read, which no digest the page showed matches.
std::optional<std::string> digest_now(Engine& engine, const std::string& rel) {
  try {
    std::string bytes;
    std::string why;
    if (read_plain(live_path(engine, rel), ANY_SIZE, bytes, why) != PlainRead::read) return std::nullopt;
    return seal::sha256_hex(bytes);
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

std::string with_paths(const std::vector<std::string>& paths) { return joined_text(paths, ", "); }

// The answer with ok made false and error put right after it, the other fields kept.
Answer refused_answer(const Answer& answer, const std::string& error) {
  Answer out{{"ok", false}, {"error", error}};
  for (const auto& [key, value] : answer.items()) {
    if (key != "ok" && key != "error") out[key] = value;
  }
  return out;
}

}  // namespace

void Controller::forget_found(const std::vector<std::string>& sealed) {
  const std::lock_guard held(state_lock_);
  // With no set there is nothing to drop. hold() can add what is left in this set to the held
  // paths, so a sealed name kept here could still be held.
  if (!found_at_start_) return;
  for (const std::string& rel : sealed) found_at_start_->erase(rel);
}

// Every name is checked before the first is sealed, so a refusal in that stage approves nothing.
// approved, moved and failed live outside the action because the final wording is built from them
// after it returns.
Answer Controller::approve(const nlohmann::json& rels, const nlohmann::json& reason,
                           const std::optional<nlohmann::json>& seen) {
  // No seen at all skips the digest comparisons; a seen that is present but not an object, JSON
  // null included, is refused.
  if (seen && !seen->is_object()) return {{"ok", false}, {"error", std::string(SEEN_NEEDED)}};
  const nlohmann::json names = rels.is_string() ? nlohmann::json::array({rels}) : rels;
  std::vector<std::string> approved;
  std::vector<std::string> moved;
  std::optional<std::string> failed;
  Answer answer = act([&](Engine& engine) -> Answer {
    if (!names.is_array() || names.empty()) refuse(std::string(NOTHING_NAMED));
    std::vector<std::string> wanted;
    for (const nlohmann::json& name : names) {
      if (!name.is_string() || name.get<std::string>().empty()) refuse(std::string(NOTHING_NAMED));
      const std::string rel = name.get<std::string>();
      check_place(engine, rel);
      if (seen) {
        // A name the engine cannot read as its own file is refused here with why, before the
        // digest check would call it changed since it was shown.
        live_path(engine, rel);
        // A missing, non-string or empty digest is refused here, which later lets
        // (*seen)[rel].get<std::string>() run without a test of its own.
        const auto shown = seen->find(rel);
        if (shown == seen->end() || !shown->is_string() || shown->get<std::string>().empty())
          refuse(rel + " was not shown to you with its contents; nothing was approved. Look again.");
      }
      wanted.push_back(rel);
    }

    // The folder, read once.
    std::set<std::string, std::less<>> changed;
    for (const ChangedFile& file : changed_files(engine).changed) changed.insert(file.path);
    std::set<std::string, std::less<>> spine_changed;
    for (const std::string& sentence : spine_outside(engine)) {
      for (std::string_view spine : SPINE) {
        // The added space makes the whole name match: a sentence about "ab.md" does not start with
        // "ab " and so does not mark a spine file named "ab".
        if (sentence.starts_with(std::string(spine) + " ")) spine_changed.insert(std::string(spine));
      }
    }
    std::set<std::string, std::less<>> unseen;
    for (const memory::SetAsideFile& file : memory::set_aside(engine)) unseen.insert(file.path);

    const PathSet held = hold();
    std::optional<std::string> folded;
    for (const std::string& rel : wanted) {
      const bool holds = held.contains(rel) || held_under(rel, "memory") || held_under(rel, "quarantine");
      // A changed file counts only when it is held: a changed memory/a waits, while a changed file
      // neither in held nor under memory or quarantine is refused. A set-aside file waits without
      // that test.
      const bool waits = (holds && (changed.contains(rel) || spine_changed.contains(rel))) || unseen.contains(rel);
      if (!waits) refuse(rel + " has no change waiting for your approval");
      if (!is_instruction_file(rel)) continue;
      // The fold only tests that something is left of the reason; spine_edit below gets the text
      // as typed. A reason that is not a string counts as none.
      folded = reason.is_string() ? fold_reason(reason.get<std::string>()) : std::nullopt;
      if (!folded || folded->empty())
        refuse(rel +
               " is your agent's instruction file: approving a change to it needs a reason. Type why, then "
               "press I Approve again. Nothing was approved.");
    }

    // Without seen nothing is compared and the answer is true. A file that cannot be read has no
    // digest, so it differs from the one shown and counts as moved.
    auto still_shown = [&](const std::string& rel) {
      return !seen || digest_now(engine, rel) == std::optional<std::string>((*seen)[rel].get<std::string>());
    };
    std::vector<ApprovalItem> batch;
    // By the time something throws here, earlier files may be sealed. Catching it inside the
    // action keeps approved, so the answer can say how far it got.
    try {
      for (const std::string& rel : wanted) {
        // Instruction and memory files are sealed as the loop meets them; the rest wait in batch
        // until it ends, whatever the order of the names, so a throw in the loop leaves the whole
        // batch unsealed.
        if (is_instruction_file(rel)) {
          if (!still_shown(rel)) {
            moved.push_back(rel);
            continue;
          }
          spine_edit(engine, rel, std::nullopt, reason.get<std::string>());
          approved.push_back(rel);
        } else if (held_under(rel, "memory")) {
          // Taken before the digest is compared and held through the seal, so no other holder of
          // the lock can change the file between the two.
          const memory::MemoryLock lock(engine);
          if (!still_shown(rel)) {
            moved.push_back(rel);
            continue;
          }
          memory::seal_memory(engine, {{rel, std::nullopt}}, std::string(BY_PERSON),
                              {.note = std::string(APPROVE_NOTE), .extra = {{"approved", true}}});
          approved.push_back(rel);
        } else {
          ApprovalItem item{.rel = rel};
          item.extra = {{"approved", true},
                        {"note", unseen.contains(rel) ? std::string(memory::SEEN_NOTE) : std::string(APPROVE_NOTE)}};
          if (seen) item.seen_sha256 = (*seen)[rel].get<std::string>();
          batch.push_back(std::move(item));
        }
      }
      if (!batch.empty())
        seal_approved(engine, batch, std::string(BY_PERSON), approved, moved, approval_store_checked_);
    } catch (...) {
      failed = message_or_kind(caught_expected());
    }
    // Runs after a failure as well, since approved then still names files that were sealed.
    forget_found(approved);
    Answer fields{{"approved", approved}, {"moved", moved}};
    if (failed) fields["failed"] = *failed;
    return fields;
  });
  if (!answer["ok"].get<bool>()) return answer;

  std::vector<std::string> problems;
  if (failed) {
    const std::size_t given = names.is_array() ? names.size() : 1;
    problems.push_back("I Approve stopped partway (" + *failed + "); " +
                       (approved.empty() ? std::string("nothing was sealed")
                                         : std::to_string(approved.size()) + " of " + std::to_string(given) +
                                               " were sealed before it stopped: " + with_paths(approved)));
  }
  if (!moved.empty()) problems.push_back("changed since you looked, look again: " + with_paths(moved));
  // The action returned its fields as a success, so ok is turned false here; approved stays in the
  // answer, and the return comes before any pin is started.
  if (!problems.empty()) return refused_answer(answer, joined_text(problems, "; ") + ".");
  pin_after_approval(answer);
  return answer;
}

Answer Controller::accept_updates(const nlohmann::json& items) {
  Answer answer = act([&](Engine& engine) -> Answer {
    if (!items.is_array() || items.empty()) refuse(std::string(NO_GUARD_CHANGE_NAMED));
    std::vector<std::string> approved;
    for (const nlohmann::json& item : items) {
      if (!item.is_object() || !item.contains("programs") || !item["programs"].is_object() || !item.contains("tool") ||
          !item["tool"].is_string())
        refuse(std::string(SHOWN_NEEDED));
      std::map<std::string, std::string> hashes;
      for (const auto& [program, digest] : item["programs"].items()) {
        if (!digest.is_string()) refuse(std::string(SHOWN_NEEDED));
        hashes[program] = digest.get<std::string>();
      }
      // A trace or trace_sha256 the item lacks is passed on as JSON null, not refused here.
      const guard::Shown shown{.hashes = std::move(hashes),
                               .trace_lines = item.value("trace", nlohmann::json()),
                               .trace_sha256 = item.value("trace_sha256", nlohmann::json())};
      const std::string tool = item["tool"].get<std::string>();
      guard::accept_update(engine, guard_, tool, shown);
      approved.push_back(tool);
    }
    return {{"approved", approved}};
  });
  if (answer["ok"].get<bool>()) pin_after_approval(answer);
  return answer;
}

Answer Controller::approve_tour_practice() {
  return act([&](Engine& engine) -> Answer {
    Answer done = tour::approve_practice(engine);
    forget_found({std::string(PRACTICE)});
    return done;
  });
}

// Call it only after an action that succeeded: engine_ is dereferenced without a test. The
// approval is already sealed by then, so a failure in choosing or starting a pin becomes the
// auto_pin line and leaves ok as it was.
void Controller::pin_after_approval(Answer& answer) {
  try {
    const bool pack = pack_key().has_value();
    const auto_pin::Decision decision =
        auto_pin::decide(*engine_, clock_.now(), /*weekly=*/false, pack, pin_inputs.build);
    if (decision.pin) {
      // Its answer shows only through the status record's pin wait and Last pinned.
      auto_pins_.start([this] {
        // The outer catch cannot see what is thrown on the other thread, and an exception that
        // leaves a thread's function ends the whole program through std::terminate.
        try {
          const nlohmann::json answer = pin_now();
          if (pin_inputs.auto_pin_answered) pin_inputs.auto_pin_answered(answer);
        } catch (...) {
          caught_expected();
        }
      });
      answer["auto_pin"] = AUTO_PIN_STARTED;
    } else {
      answer["auto_pin"] = decision.line;
    }
  } catch (...) {
    answer["auto_pin"] = "No pin was started after your approval: " + message_or_kind(caught_expected()) + ".";
  }
}

}  // namespace desktop
