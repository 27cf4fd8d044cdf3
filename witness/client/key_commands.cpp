// keygen, first-run and key-id: making and showing the owner key. None of them reaches the
// network, and none prints anything private.
#include <filesystem>

#include "witness/client/canonical.h"
#include "witness/client/clean.h"
#include "witness/client/commands.h"
#include "witness/client/files.h"
#include "witness/client/http.h"
#include "witness/client/identity.h"
#include "witness/client/json_line.h"
#include "witness/client/owner_key.h"
#include "witness/client/platform_files.h"
#include "witness/client/refusals.h"
#include "witness/lib/core/utf8.h"
#include "witness/lib/keys/keys.h"

namespace witness::client {

namespace fs = std::filesystem;

namespace {

std::string key_id_line(const witness::PrivateKey& key) {
  return "key_id " + witness::key_id(witness::public_bytes(key));
}

// Makes the key's folder owner-only, or takes the one already there if it is a plain
// folder no one else can read or write.
void make_key_folder(const fs::path& folder) {
  const std::string shown = clean(folder.string());
#ifdef _WIN32
  std::error_code ec;
  if (fs::create_directory(folder, ec)) return;
  auto st = fs::symlink_status(folder);
  if (st.type() == fs::file_type::not_found)
    throw Refused("key", "the key's folder could not be made: " + clean(ec.message()));
  if (st.type() != fs::file_type::directory) throw Refused("key", shown + " is there but is not a folder");
#else
  platform::PrivateFolder at;
  try {
    at = platform::make_private_folder(folder);
  } catch (const platform::SystemFault& e) {
    throw Refused("key", "the key's folder could not be made: " + clean(e.what()));
  }
  if (at.found == platform::PrivateFolder::Found::made) return;
  if (at.found == platform::PrivateFolder::Found::not_folder) {
    throw Refused("key", shown + " is there but is not a folder");
  }
  if ((at.mode & 077) != 0) {
    throw Refused("key",
                  "the key's folder " + shown + " can be read or written by group or other; it must be mode 700");
  }
#endif
}

}  // namespace

int keygen_command(const Context& ctx) {
  const std::string path = ctx.args.text("key");
  key_file::Key made = [&] {
    try {
      return key_file::create(path);
    } catch (const key_file::KeyFileError& e) {
      throw Refused(e.field() == "acl" ? "acl" : "key", e.reason());
    }
  }();
  ctx.result("created a ledger owner key at " + path);
  ctx.result(made.did);
  ctx.result(key_id_line(made.key));
  return 0;
}

int key_id_command(const Context& ctx) {
  key_file::Key key = load_owner_key(ctx.args.text("key"));
  std::string key_id = witness::key_id(witness::public_bytes(key.key));
  if (ctx.args.flag("json")) {
    ctx.result(json_line({{"did", key.did}, {"key_id", key_id}}));
  } else {
    ctx.result(key.did);
    ctx.result("key_id " + key_id);
  }
  return 0;
}

int first_run_command(const Context& ctx) {
  const Args& args = ctx.args;
  const std::string witness_key_id = args.text("witness-key-id");
  if (!is_lower_hex(witness_key_id, 64)) {
    throw Refused("witness_key_id",
                  "must be 64 lower case hex, the witness key id built into this program's installer");
  }
  const std::string witness_url = base_url(args.text("to"), "to");

  if (!full_path(args.text("key"))) throw Refused("key", "the key file must be named by its full path");
  // The record names the key file in its text, so a path that is not UTF-8 is refused here,
  // before its folder or the key is made.
  if (!witness::detail::is_strict_utf8(args.text("key")))
    throw Refused("key", "the key file must be named by a path that is UTF-8 text, as the record names it");
  const fs::path key_path = fs::path(args.text("key")).lexically_normal();
  if (!full_path(args.text("engine"))) throw Refused("engine", "the engine folder must be named by its full path");
  const fs::path engine = fs::path(args.text("engine")).lexically_normal();
  if (key_file::inside(key_path, engine)) {
    throw Refused("key", "the key file must not be inside the engine folder: a key never sits beside the data");
  }
  const fs::path key_folder = key_path.parent_path();

  std::optional<fs::path> record_path;
  if (auto record = args.optional_text("record")) {
    if (!full_path(*record)) throw Refused("record", "the record file must be named by its full path");
    record_path = fs::path(*record).lexically_normal();
    if (key_file::inside(*record_path, engine) || key_file::inside(*record_path, key_folder)) {
      throw Refused("record", "the record is the desktop's to keep, not inside the engine folder or the key's folder");
    }
  }

  const fs::path holder = key_folder.parent_path();
  std::error_code ec;
  if (!fs::is_directory(holder, ec)) {
    throw Refused("key", "the folder that holds the key's folder is not there: " + clean(holder.string()));
  }
  make_key_folder(key_folder);
  check_key_folder(key_folder);

  bool made = false;
  key_file::Key key = [&] {
    if (!anything_at(key_path)) {
      made = true;
      try {
        return key_file::create(key_path);
      } catch (const key_file::KeyFileError& e) {
        throw Refused("key", e.reason());
      }
    }
    return load_owner_key(key_path);
  }();

  const std::string line = canonical({{"key_file", key_path.string()},
                                      {"kind", "first_run"},
                                      {"owner_did", key.did},
                                      {"owner_key_id", witness::key_id(witness::public_bytes(key.key))},
                                      {"v", 1},
                                      {"witness_key_id", witness_key_id},
                                      {"witness_url", witness_url}});
  if (record_path) {
    try {
      write_new(*record_path, line + "\n");
    } catch (const FileExists&) {
      // Only a plain file can be the record kept before; anything else is named for what it is.
      if (const std::optional<std::string> other = other_kind_at(*record_path))
        throw Refused("record", *other + " is already at this path, not a first run record; it is never replaced");
      std::string kept;
      try {
        kept = read_small(*record_path);
      } catch (const FileError&) {
        kept.clear();
      }
      if (kept != line + "\n") {
        throw Refused("record", "a different first run record is already at this path; it is never replaced");
      }
    } catch (const FileError& e) {
      throw Refused("record", "the record could not be written: " + clean(std::string(e.what())));
    }
  }
  ctx.result((made ? "made a ledger owner key at " : "kept the ledger owner key already at ") + key_path.string());
  ctx.result(line);
  return 0;
}

}  // namespace witness::client
