#include "desktop/pelorin_desktop/seal_now/seal_now.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/sealing/memory_door.h"
#include "desktop/pelorin_desktop/store_check/checked_head.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/walk/live_path.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "seal/platform/link_safety.h"
#include "seal/public/helpers.h"

namespace desktop {
namespace {

// The door and the live path of one file: refused before anything is taken or written.
std::filesystem::path checked_path(Engine& engine, const std::string& rel) {
  memory_door_check(engine, rel);
  return live_path(engine, rel);
}

// sealed/ must be a folder (never through a link), and the whole store must check out, unless
// the caller checked it itself.
void refuse_unless_store_checks(Engine& engine, StoreCheckedBy check = StoreCheckedBy::seal_many) {
  std::optional<seal::FileStatus> status;
  try {
    status = seal::look(engine.root() / SEALED);
  } catch (const std::system_error& e) {
    system_failure("sealed/ cannot be looked at: " + seal::error_text(e.code()));
  }
  if (!status || seal::is_link_status(*status) || status->type != seal::EntryType::directory) {
    refuse(std::string(SEALED_MISSING));
  }
  if (check == StoreCheckedBy::caller) return;
  // A one-off process that has just verified the store at the head still saved is not made to
  // verify it again: the seal itself refuses unless the ledger is at that saved head.
  if (saved_head_was_checked(engine)) return;
  if (const std::optional<std::string> problem = store_problem(engine)) {
    refuse(std::string(STORE_DOES_NOT_CHECK) + *problem);
  }
}

// The bytes of rel on disk now, read as a plain file with one name.
std::string bytes_on_disk(Engine& engine, const std::filesystem::path& path, const std::string& rel) {
  std::string bytes;
  std::string why;
  switch (read_plain(engine, path, TEXT_FILE_MAX, bytes, why)) {
    case PlainRead::read:
      return bytes;
    case PlainRead::refused:
      refuse(rel + " " + why);
    case PlainRead::failed:
      break;
  }
  system_failure(rel + " could not be read: " + why);
}

void keep_first(std::optional<std::string>& kept, const std::optional<std::string>& failure) {
  if (!kept && failure) kept = failure;
}

// The seal of given bytes: they are the decision, written to the live file only under the
// store's lock after the seal's own checks.
SealAnswer seal_given(Engine& engine, const std::string& rel, const std::filesystem::path& live,
                      std::function<std::optional<std::string>()> decide, const std::string& by,
                      const nlohmann::json& extra) {
  SealArgs args;
  args.extra = extra;
  args.decide = std::move(decide);
  args.live = live;
  return seal_file(engine, rel, {}, by, args);
}

}  // namespace

SealAnswer seal_now(Engine& engine, const std::string& rel, const std::optional<std::string>& data,
                    const std::string& by, const nlohmann::json& extra, const std::function<void()>& checked) {
  const std::filesystem::path live = checked_path(engine, rel);
  refuse_unless_store_checks(engine);
  if (checked) checked();
  if (data) {
    return seal_given(
        engine, rel, live, [&]() -> std::optional<std::string> { return *data; }, by, extra);
  }
  if (!is_regular(live)) refuse(rel + " is not there to seal");
  const std::string bytes = bytes_on_disk(engine, live, rel);
  SealArgs args;
  args.extra = extra;
  return seal_file(engine, rel, bytes, by, args);
}

SealAnswer seal_now_decided(Engine& engine, const std::string& rel,
                            const std::function<std::optional<std::string>()>& decide, const std::string& by,
                            const nlohmann::json& extra) {
  const std::filesystem::path live = checked_path(engine, rel);
  refuse_unless_store_checks(engine);
  return seal_given(engine, rel, live, decide, by, extra);
}

SealedRows seal_approved(Engine& engine, const std::vector<ApprovalItem>& items, const std::string& by,
                         std::vector<std::string>& sealed, std::vector<std::string>& moved,
                         const std::function<void()>& checked) {
  SealedRows out;
  if (items.empty()) return out;
  std::vector<std::filesystem::path> paths;
  paths.reserve(items.size());
  for (const ApprovalItem& item : items) paths.push_back(checked_path(engine, item.rel));
  refuse_unless_store_checks(engine);
  if (checked) checked();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!is_regular(paths[i])) refuse(items[i].rel + " is not there to seal");
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ApprovalItem& item = items[i];
    const std::string bytes = bytes_on_disk(engine, paths[i], item.rel);
    // An approval covers what the person saw, never what was written after it.
    if (item.seen_sha256 && seal::sha256_hex(bytes) != *item.seen_sha256) {
      moved.push_back(item.rel);
      continue;
    }
    SealArgs args;
    args.extra = item.extra;
    SealAnswer answer = seal_file(engine, item.rel, bytes, by, args);
    sealed.push_back(item.rel);
    out.rows.push_back(std::move(answer.row));
    keep_first(out.log_failure, answer.log_failure);
  }
  return out;
}

SealedRows seal_many(Engine& engine, const std::vector<WriteItem>& items, const std::string& by,
                     const std::string& write, const nlohmann::json& extra, const std::function<void()>& checked,
                     StoreCheckedBy store_check) {
  SealedRows out;
  if (items.empty()) return out;
  std::vector<std::filesystem::path> paths;
  paths.reserve(items.size());
  for (const WriteItem& item : items) paths.push_back(checked_path(engine, item.rel));
  refuse_unless_store_checks(engine, store_check);
  if (checked) checked();
  const std::string count = std::to_string(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    nlohmann::json fields = extra;
    fields["write"] = write;
    fields["part"] = std::to_string(i + 1) + " of " + count;
    const std::string& data = items[i].data;
    SealAnswer answer = seal_given(
        engine, items[i].rel, paths[i], [&]() -> std::optional<std::string> { return data; }, by, fields);
    out.rows.push_back(std::move(answer.row));
    keep_first(out.log_failure, answer.log_failure);
  }
  return out;
}

}  // namespace desktop
