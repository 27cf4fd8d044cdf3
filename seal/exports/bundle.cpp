/*
 * Builds the zip bundle by gathering members, archive name to bytes, into one map, and only then
 * making the manifest and the archive from that map. Receipts, statement and pins are read first,
 * so a wrong one is refused before the store's lock is taken for the ledger, folds and notes.
 * Timestamps come last, because their numbers are held against the row count found under the lock.
 * The small readers at the top refuse links and odd file types with a BundleRefused sentence,
 * while failures to list a folder or measure the ledger surface as system errors.
 */
#include "seal/exports/bundle.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "seal/contract/contract_error.h"
#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/contract/namespace_for.h"
#include "seal/exports/bundle_refused.h"
#include "seal/exports/member_names.h"
#include "seal/exports/read_plain.h"
#include "seal/exports/witness_inputs.h"
#include "seal/exports/zip_archive.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/store/namespace_rows.h"
#include "seal/store/note_path.h"
#include "seal/store/store.h"
#include "seal/verify/verify.h"

namespace seal {
namespace {

// The most bytes a timestamp token may have. add_timestamps passes one more than this to
// read_plain, so that a file over the limit shows by its size.
constexpr std::size_t TOKEN_CAP = 1048576;

// Shared by the check made before any reading and by the final write, so both give the same
// sentence.
std::string already_there(const std::filesystem::path& out) {
  return shown(out) + " is already there, export never writes over a file";
}

// Folder listings come in no fixed order; sorting makes the walk, and so which entry is refused
// first, the same on each run. A listing error throws, because a partial list would leave files
// out of the bundle unnoticed.
std::vector<std::string> sorted_entries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::string> names = folder_entry_names(folder, ec);
  if (ec) throw std::system_error(ec, folder.string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry below the notes folder that is not a folder, as paths relative to it; a link
// anywhere below is refused and never entered.
void list_notes(const std::filesystem::path& notes, const std::string& prefix, std::vector<std::string>& out) {
  for (const auto& name : sorted_entries(prefix.empty() ? notes : notes / prefix)) {
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    // A link must show here as a link and not as its target, or the test for a folder below would
    // walk into a linked one.
    const auto status = look(notes / relative);
    if (!status) continue;  // gone meanwhile: the lock keeps writers out, so a stray
    if (is_link_status(*status))
      throw BundleRefused(shown(notes / relative) + " is a link, and export never follows a link out of notes/");
    if (status->type == EntryType::directory)
      list_notes(notes, relative, out);
    else
      out.push_back(relative);
  }
}

// A path the rows hold that the store could have written, but that breaks the one-name rule.
bool unportable_row_path(const std::string& path) {
  // False here does not mean the path is portable: it means the store could not have written it,
  // so it is not this function's case.
  if (path.empty() || path[0] == '/') return false;
  std::size_t from = 0;
  bool unportable = false;
  while (true) {
    const std::size_t slash = path.find('/', from);
    const std::string_view part =
        std::string_view(path).substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (part.empty() || part == "." || part == "..") return false;
    // The loop goes on after a bad part, because a later empty, "." or ".." part still turns the
    // answer to false: in "a//b" the empty middle part decides, whatever "a" was.
    if (name_part_problem(part)) unportable = true;
    if (slash == std::string::npos) return unportable;
    from = slash + 1;
  }
}

// Takes "1.tsr" and "12.tsr", but not "0.tsr", "012.tsr" or ".tsr". Refusing a leading zero leaves
// one name for each row count. The least size, 5, is one digit and the suffix.
bool token_file_name(const std::string& name) {
  if (name.size() < 5 || name.compare(name.size() - 4, 4, ".tsr") != 0) return false;
  const std::string digits = name.substr(0, name.size() - 4);
  return !digits.empty() && digits[0] != '0' &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Whether the decimal digits name a number above rows.
bool beyond(const std::string& digits, std::int64_t rows) {
  // Compares as text, so a file name with any number of digits cannot overflow an integer. This
  // needs digits without leading zeros, which token_file_name ensures. With rows 99, "100" is
  // longer and so beyond; with rows 57, "42" has the same length and sorts lower, so it is not.
  const std::string limit = std::to_string(rows);
  return digits.size() != limit.size() ? digits.size() > limit.size() : digits > limit;
}

// rows must be the count read under the lock, since a token numbered above it would stamp a head
// that the bundled ledger cannot give.
void add_timestamps(Members& members, const std::filesystem::path& folder, const std::filesystem::path& store_root,
                    std::int64_t rows) {
  if (!names_a_folder(folder)) throw BundleRefused("the timestamps folder " + shown(folder) + " is not a folder");
  if (lies_within(folder, store_root))
    throw BundleRefused("the timestamps folder " + shown(folder) +
                        " is inside the store root; keep tokens beside the store, as receipts are kept");
  for (const auto& name : sorted_entries(folder)) {
    const std::filesystem::path path = folder / name;
    if (!token_file_name(name)) {
      // A near miss such as "3.TSR", "03.tsr" or "3.tsr.bak" is refused, because skipping it would
      // silently drop a token the user meant to include. Other names, such as "readme.txt", are
      // passed over.
      if (lower(name).find(".tsr") != std::string::npos)
        throw BundleRefused(shown(path) +
                            " is not named N.tsr for a whole number N from 1, so it cannot ride in the bundle; rename "
                            "it or move it out of the folder");
      continue;
    }
    const std::string digits = name.substr(0, name.size() - 4);
    if (beyond(digits, rows))
      throw BundleRefused(shown(path) + " is a timestamp for the head after " + digits +
                          " rows, and the ledger holds " + std::to_string(rows));
    std::string bytes = read_plain(folder, name, true, TOKEN_CAP + 1);
    if (bytes.size() > TOKEN_CAP) throw BundleRefused(shown(path) + " is larger than any timestamp token needs to be");
    members.emplace("timestamps/" + name, std::move(bytes));
  }
}

}  // namespace

std::optional<Json> ledger_head_at(const std::vector<Row>& rows, std::int64_t n) {
  if (n < 0 || n > static_cast<std::int64_t>(rows.size())) return std::nullopt;
  try {
    if (n == 0) return head_after(0, std::nullopt);
    // The head after n rows is built from the nth row, which sits at index n - 1: n = 3 reads
    // rows[2].
    return head_after(n, rows[static_cast<std::size_t>(n - 1)]);
  } catch (const ContractError&) {
    return std::nullopt;
  }
}

std::optional<Json> ledger_head_at(const std::vector<LedgerLine>& lines, std::int64_t n) {
  if (n < 0 || n > static_cast<std::int64_t>(lines.size())) return std::nullopt;
  try {
    if (n == 0) return head_after(0, std::nullopt);
    return head_after(n, row_of(lines[static_cast<std::size_t>(n - 1)]));
  } catch (const ContractError&) {
    return std::nullopt;
  }
}

// The store file at path opened to read, once it is shown to be a plain file and no link;
// none when nothing is there.
UniqueFd open_store_file(const std::filesystem::path& path) {
  const auto status = look(path);
  // An empty descriptor stands for a missing file, so callers must test it before use.
  if (!status) return UniqueFd();
  if (is_link_status(*status)) throw BundleRefused(shown(path) + " is a link, and export never follows a link");
  if (status->type != EntryType::regular) throw BundleRefused(shown(path) + " is not a plain file, run verify");
  UniqueFd fd = open_to_read(path);
  // The path may have come to name something else between look and open, so the type and identity
  // are tested again on the open descriptor, which can no longer change its file.
  const FileStatus opened = status_of(fd.get());
  if (opened.type != EntryType::regular) throw BundleRefused(shown(path) + " is not a plain file, run verify");
  if (!opened.same_file(*status))
    throw BundleRefused(shown(path) + " changed into another file while export opened it");
  return fd;
}

// A missing file and an empty one give the same empty text.
std::string read_store_file(const std::filesystem::path& path) {
  const UniqueFd fd = open_store_file(path);
  return fd ? read_whole(fd.get()) : std::string();
}

// The last line of the ledger open at fd that holds anything but line ends, read back from the
// end a piece at a time; none when there is no such line, or when it is longer than any row
// (no reader takes it for one), so that a line of any length is never held whole.
std::optional<std::string> last_text_line(int fd) {
  std::int64_t end = 0;
  if (const int e = size_of_open_file(fd, end); e != 0)
    throw std::system_error(e, std::generic_category(), "cannot look at the ledger");
  constexpr std::int64_t PIECE = 65536;
  while (end > 0) {
    // Reads the last 65536 bytes, or what is left of the file, and steps back a piece at a time
    // while a piece holds nothing but line ends.
    const std::int64_t take = std::min(end, PIECE);
    const std::string piece = read_exactly(fd, end - take, static_cast<std::size_t>(take));
    if (const std::size_t last = piece.find_last_not_of("\r\n"); last != std::string::npos) {
      // end becomes the offset just past the last byte of text. For the 7 bytes "ab\ncd\n\n" that
      // byte is at 4, so end is 5; the tail read below is then "ab\ncd", and the answer "cd".
      end = end - take + static_cast<std::int64_t>(last) + 1;
      break;
    }
    end -= take;
  }
  // Reached with end at 0 for an empty file or one made up of line ends.
  if (end == 0) return std::nullopt;
  // The extra byte leaves room for the line feed before a row of the full length; without it such
  // a row would look too long.
  const std::int64_t most = std::min<std::int64_t>(end, static_cast<std::int64_t>(MAX_ROW_BYTES) + 1);
  std::string tail = read_exactly(fd, end - most, static_cast<std::size_t>(most));
  const std::size_t lf = tail.rfind('\n');
  if (lf != std::string::npos) return tail.substr(lf + 1);
  if (most < end) return std::nullopt;  // longer than any row
  // The tail began at the start of the file, so the ledger's only line is also its last.
  return tail;
}

void check_output_path(StoreCore& store, const std::filesystem::path& out,
                       const std::optional<std::filesystem::path>& pins, const std::string& there) {
  if (look(out)) throw BundleRefused(there);
  // The folder is looked up first, so a store without a notes folder skips this test; the pins
  // test below works the same way.
  if (look(store.notes) && lies_within(out, store.notes))
    throw BundleRefused(shown(out) + " is inside notes/, where verify would take it for a note");
  if (pins && look(*pins) && lies_within(out, *pins))
    throw BundleRefused(shown(out) + " is inside the pins folder, and only pins belong there");
}

Members collect_bundle(StoreCore& store, const ExportOptions& options) {
  Members members;
  // The namespace is settled before anything else, because the receipts are read against it and
  // the index carries it.
  const auto sealed = sealed_namespace(store.ledger());
  const std::string ns = namespace_for(sealed ? std::optional<std::string>(sealed->name) : std::nullopt, options.ns);

  std::set<std::string> receipt_key_ids;
  std::vector<ReceiptMember> receipts;
  if (options.receipts) {
    receipts = read_receipts(*options.receipts, store.root, ns);
    for (const auto& r : receipts) receipt_key_ids.insert(r.receipt["key_id"].get<std::string>());
  }
  std::optional<StatementRead> statement;
  if (options.statement) statement = read_statement_file(*options.statement);
  // Key ids from the receipts, the statement and the option meet here, and the result is the
  // single witness the index will name, or none.
  const std::optional<std::string> witness = witness_of(
      receipt_key_ids,
      statement ? std::optional<std::string>(statement->statement["key_id"].get<std::string>()) : std::nullopt,
      options.witness_key_id);

  // The loop below dereferences options.pins, so this list must be empty when no pins folder was
  // given.
  const std::vector<std::string> pin_names = pin_file_names(options.pins);
  {
    std::set<std::string> names;
    for (const auto& name : pin_names) names.insert("pins/" + name);
    check_names(names);
  }
  for (const auto& name : pin_names) members.emplace("pins/" + name, read_plain(*options.pins, name, true));

  // Declared outside the locked block because the head, index and timestamps are made from them
  // after the lock is released.
  std::int64_t size = 0;
  std::string root;
  std::optional<RowValue> last_row;  // none for an unreadable last line
  Json head;
  {
    // Released at the end of this block. Reading the ledger, folds or notes outside it would let
    // members describe different moments.
    auto hold = store.locked();
    const auto notes_status = look(store.notes);
    if (notes_status && is_link_status(*notes_status))
      throw BundleRefused("the notes folder " + shown(store.notes) + " is a link, and export never follows a link");
    // The ledger's bytes are read only once the bundle is sure to be made, so that a ledger
    // whose last line is no row is refused without holding that line.
    const UniqueFd ledger_file = open_store_file(store.ledger());
    std::string folds = read_store_file(store.folds);

    std::vector<std::string> listed;
    if (notes_status && notes_status->type == EntryType::directory) list_notes(store.notes, "", listed);
    std::set<std::string> names;
    for (const auto& name : pin_names) names.insert("pins/" + name);
    for (const auto& path : listed) names.insert("notes/" + path);
    const CheckedLedger checked = checked_ledger_any(store);
    // Paths known only from rows join the set too, so a note still current in the ledger whose
    // name cannot be carried is refused even when no file of that name was listed. Removed notes
    // are left out.
    for (const auto& [path, tip] : checked.result.last)
      if (!tip.removed && unportable_row_path(path)) names.insert("notes/" + path);
    check_names(names);
    for (const auto& path : listed) members.emplace("notes/" + path, read_plain(store.notes, path, false));

    // Gives the size and root of the tree; the same two values go into head.json and the index,
    // which the bundle check compares with the ledger.
    const Tree& tree = store.refresh_leaves();
    size = tree.size();
    root = tree.root();
    if (ledger_file)
      if (const std::optional<std::string> last = last_text_line(ledger_file.get()))
        last_row = LedgerLine::of(*last).row;
    try {
      // Without a readable last row a null is passed. That suits an empty ledger, while one with
      // rows ends in the refusal below.
      head = head_after(size, last_row ? &*last_row : nullptr);
    } catch (const ContractError& e) {
      throw BundleRefused("the ledger's last row gives no head (" + e.field() + ": " + e.reason() + "), run verify");
    }
    // Read through the descriptor opened above, so the bytes come from the very file that passed
    // the link and type tests.
    members.emplace(LEDGER_MEMBER, ledger_file ? read_whole(ledger_file.get()) : std::string());
    members.emplace(FOLDS_MEMBER, std::move(folds));
  }
  // Two different heads are written: head.json holds the tree's size and root, and the index holds
  // the contract head made from the last row.
  members.emplace(HEAD_MEMBER, spaced_json_line(head_object(size, root)));
  Json index = {{"head", head}, {"kind", "bundle_index"}, {"namespace", ns},
                {"root", root}, {"root_n", size},         {"v", 1}};
  if (witness) index["witness_key_id"] = *witness;
  // The index must be in canonical bytes, because the bundle check refuses any other spelling of
  // it.
  members.emplace(INDEX_MEMBER, canonical_bytes(index));
  for (auto& r : receipts) members.emplace(r.name, std::move(r.bytes));
  if (statement) members.emplace(STATEMENT_MEMBER, std::move(statement->bytes));
  if (options.timestamps) add_timestamps(members, *options.timestamps, store.root, size);
  return members;
}

ExportSummary export_bundle(StoreCore& store, const std::filesystem::path& out, const ExportOptions& options) {
  // Done before the store is read, so an unusable output path costs no work.
  check_output_path(store, out, options.pins, already_there(out));
  Members members = collect_bundle(store, options);
  {
    // The earlier checks covered pins and notes; this one also takes in receipts, timestamps and
    // the fixed members.
    std::set<std::string> names;
    for (const auto& [name, bytes] : members) names.insert(name);
    check_names(names);
  }
  ExportSummary summary;
  summary.manifest = manifest_of(members, store.now_ts());
  const std::string manifest = indented_json(summary.manifest);
  // The manifest grows with the number of members, so its size is known only now; refusing here
  // leaves no file behind.
  if (manifest.size() > MANIFEST_CAP)
    throw BundleRefused("the manifest would be " + std::to_string(manifest.size()) + " bytes, more than the " +
                        std::to_string(MANIFEST_CAP) +
                        " a bundle's manifest may have, so this store has too many files for one bundle");
  std::vector<ZipEntry> entries;
  entries.reserve(members.size() + 1);
  // The manifest goes in as the first entry and is not in the map, hence the extra place reserved
  // above.
  entries.emplace_back(MANIFEST_MEMBER, manifest);
  std::vector<std::string> pin_names;
  for (const auto& [name, bytes] : members) {
    entries.emplace_back(name, bytes);
    if (name.rfind("notes/", 0) == 0) ++summary.notes;
    // Cuts the five characters of "pins/", so "pins/a.json" is counted as "a.json".
    if (name.rfind("pins/", 0) == 0) pin_names.push_back(name.substr(5));
  }
  // The output may have appeared while the store was being read, so the refusal sentence is handed
  // over again for the write itself.
  write_new_archive(out, entries, already_there(out));
  summary.pins = pin_count(pin_names);
  // The summary is parsed back from the head.json bytes that were written, so what is reported
  // cannot differ from what the bundle holds.
  const auto head = nlohmann::ordered_json::parse(members.at(HEAD_MEMBER));
  summary.rows = head["size"].get<std::int64_t>();
  summary.head = head;
  return summary;
}

}  // namespace seal
