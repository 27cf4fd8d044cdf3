// verify-export: the full check of a copy of a witness's public export, for anyone who
// holds one, optionally against a key_id from elsewhere, a list of cosigners and an older
// copy that must still be its start. It reads only the folders and files it is given.
#include <utf8proc.h>

#include <map>
#include <optional>
#include <variant>

#include "witness/lib/core/bytes.h"
#include "witness/lib/core/utf8.h"
#include "witness/lib/exports/export_check.h"
#include "witness/lib/keys/note.h"
#include "witness/lib/platform/platform_files.h"
#include "witness/lib/tools/tool.h"

namespace witness::tool {

namespace {

// Starts with a space because the usage error and the help both put the program's name directly in
// front of it.
constexpr const char* kVerifyExportUsage =
    " [-h] [--key-id HEX] [--earlier FOLDER] [--expect CHAIN] [--cosigners FILE] folder";
// A list of cosigner keys is a few lines; a file far larger is not one.
constexpr std::size_t kMaxCosignersFile = 1048576;

// Sends both lines to err and gives back the exit code, so a caller can return the call itself; in
// parse_words that int becomes the second alternative of the variant.
int usage_error(const ToolIo& io, const std::string& error) {
  io.err("usage: " + io.program + kVerifyExportUsage);
  io.err(io.program + ": error: " + error);
  return 2;
}

// The text with every unprintable character (a byte that is not UTF-8 counting as one) as
// "?", cut to `max` characters when one is given.
std::string shown(std::string_view text, std::optional<std::size_t> max = std::nullopt) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  // The limit counts characters and not bytes, so a cut cannot fall inside a multi-byte character.
  // Each "?" counts as one character too.
  while (i < text.size() && (!max || chars < *max)) {
    utf8proc_int32_t cp = -1;
    auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (len <= 0 || cp < 0) {
      // Steps one byte past a bad byte, so decoding starts again at the next one: the bytes c3 28
      // come out as "?(".
      out += '?';
      i += 1;
    } else {
      if (witness::detail::is_printable(static_cast<char32_t>(cp))) {
        out.append(text.substr(i, static_cast<std::size_t>(len)));
      } else {
        out += '?';
      }
      i += static_cast<std::size_t>(len);
    }
    ++chars;
  }
  return out;
}

// Paths come from the command line and can be long; 200 characters keep a line readable.
std::string path_shown(const std::string& path) { return shown(path, 200); }

// An unset member means the option was not given, which differs from one given with an empty
// value: "--expect=" sets expect to an empty text, which the length check then refuses. Only
// folder is required.
struct Options {
  std::optional<std::string> folder;
  std::optional<std::string> key_id;
  std::optional<std::string> earlier;
  std::optional<std::string> expect;
  std::optional<std::string> cosigners;
};

// The options, or the exit code of a usage error or of the help.
std::variant<Options, int> parse_words(const ToolIo& io) {
  Options o;
  // The map points into o, so storing through a slot fills the matching member directly. The
  // pointers are used only inside the loop below, while o is in place.
  std::map<std::string, std::optional<std::string>*> named = {
      {"--key-id", &o.key_id}, {"--earlier", &o.earlier}, {"--expect", &o.expect}, {"--cosigners", &o.cosigners}};
  // Set by "--"; from then on a word that starts with "-" is taken as the folder.
  bool only_positional = false;
  for (std::size_t i = 0; i < io.words.size(); ++i) {
    // A copy, since the "=" form below cuts the word down to the option's name while the error
    // line still needs the whole word.
    std::string word = io.words[i];
    // Help ends the parsing where it stands, even with no folder given. A fault in an earlier word
    // is reported first, and a "-h" that follows an option such as --key-id is taken as that
    // option's value.
    if (!only_positional && (word == "-h" || word == "--help")) {
      io.out("usage: " + io.program + kVerifyExportUsage);
      io.out("");
      io.out("check a copy of a witness's public export");
      io.out("");
      io.out("positional arguments:");
      io.out("  folder             the export folder or a mirror of it");
      io.out("");
      io.out("options:");
      io.out("  --key-id HEX       the witness key_id to check against, from a source you trust");
      io.out("  --earlier FOLDER   an older copy of the export that must still be its start");
      io.out("  --expect CHAIN     the chain the copy's latest fold should have");
      io.out("  --cosigners FILE   a file of cosigner keys, one verifier key a line");
      return 0;
    }
    if (!only_positional && word == "--") {
      only_positional = true;
      continue;
    }
    // A lone "-" has size 1 and falls through to be the folder.
    if (!only_positional && word.starts_with("-") && word.size() > 1) {
      std::optional<std::string> inline_value;
      // Splits at the first "=" only: "--earlier=a=b" gives the name "--earlier" and the value
      // "a=b". A word with a single dash is not split.
      if (auto eq = word.find('='); word.starts_with("--") && eq != std::string::npos) {
        inline_value = word.substr(eq + 1);
        word.resize(eq);
      }
      auto slot = named.find(word);
      if (slot == named.end()) return usage_error(io, "unrecognized arguments: " + io.words[i]);
      if (!inline_value) {
        if (i + 1 >= io.words.size()) return usage_error(io, "argument " + word + ": expected one argument");
        // Moves i onto the value, so the loop does not read it again as a word of its own. An
        // option given twice keeps its last value.
        inline_value = io.words[++i];
      }
      *slot->second = *inline_value;
      continue;
    }
    if (o.folder) return usage_error(io, "unrecognized arguments: " + word);
    o.folder = word;
  }
  if (!o.folder) return usage_error(io, "the following arguments are required: folder");
  return o;
}

// The folder as read, or the line that refuses it.
std::variant<exports::ExportFiles, std::string> read_copy(const std::string& path, const char* field) {
  // With an error code the test gives false for a path that cannot be looked up, where the other
  // overload would throw.
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    return path_shown(path) + ": field " + field + ": cannot be read as a folder";
  }
  // Only a FolderError becomes a refusal line; another exception passes on to the caller.
  try {
    return exports::read_folder(path);
  } catch (const exports::FolderError& e) {
    return path_shown(path) + ": field " + field + ": cannot be read: " + shown(e.what());
  }
}

// The length is in hex characters, so 64 stands for 32 bytes and 32 for 16 bytes.
bool is_lower_hex(const std::string& text, std::size_t length) {
  return text.size() == length && from_lower_hex(text).has_value();
}

}  // namespace

}  // namespace witness::tool

namespace witness::exports {

// Builds one line from three cases tested in this order: a fold with its day and chain, a problem
// that keeps the fold from being read, or no fold yet. One row in two namespaces reads "1 row in 2
// namespaces". It uses helpers from the unnamed namespace above, so it has to stay in this source
// file and below them.
std::string head_line(const exports::ExpectedHead& head, const std::string& folder) {
  std::string fold;
  if (head.fold_chain) {
    fold =
        "latest fold " + tool::shown(head.fold_day.value_or(""), 200) + ", chain " + tool::shown(*head.fold_chain, 200);
  } else if (head.problem) {
    fold = "no fold can be read, since " + *head.problem;
  } else {
    fold = "no fold yet";
  }
  return "expected head: " + fold + ", " + std::to_string(head.rows) + (head.rows == 1 ? " row" : " rows") + " in " +
         std::to_string(head.namespaces) + (head.namespaces == 1 ? " namespace" : " namespaces") +
         ", read from the copy at " + tool::path_shown(folder);
}

}  // namespace witness::exports

namespace witness::tool {

// Works in numbered steps that each can end the run: refusals print to out and return 2 before
// check_files is reached. Notes about what was read and computed go to err, so out holds only the
// result.
int verify_export_command(const ToolIo& io) {
  auto parsed = parse_words(io);
  if (const int* code = std::get_if<int>(&parsed)) return *code;
  const Options& o = std::get<Options>(parsed);

  // 1, 2. The folders.
  auto copy = read_copy(*o.folder, "folder");
  if (const std::string* refused = std::get_if<std::string>(&copy)) {
    io.out(*refused);
    return 2;
  }
  // A reference into copy, which therefore has to live until the last use of files.
  const exports::ExportFiles& files = std::get<exports::ExportFiles>(copy);
  std::optional<exports::ExportFiles> earlier;
  if (o.earlier) {
    auto old = read_copy(*o.earlier, "earlier");
    if (const std::string* refused = std::get_if<std::string>(&old)) {
      io.out(*refused);
      return 2;
    }
    // Moved out because old ends with this block, while the comparison in step 7 still needs the
    // files.
    earlier = std::move(std::get<exports::ExportFiles>(old));
    if (!earlier->contains("index.json")) {
      io.out(path_shown(*o.earlier) + ": field earlier: holds no index.json, so it is not an export");
      return 2;
    }
    std::vector<std::string> lines;
    // An earlier copy whose index cannot be read is a refused input, exit 2, and not a problem of
    // the copy under check, exit 1.
    if (!exports::read_index(*earlier, lines)) {
      for (const std::string& line : lines) io.out(path_shown(*o.earlier) + ": " + shown(line));
      return 2;
    }
  }

  // 3. What the copy says of itself.
  const exports::ExpectedHead head = exports::expected_head(files);
  // Printed before the option values are looked at, so a refused --expect still leaves the head on
  // err to compare with.
  io.err(exports::head_line(head, *o.folder));

  // 4 to 6. The options' values.
  if (o.key_id && !is_lower_hex(*o.key_id, 64)) {
    io.out("field key_id: must be exactly 64 lower case hex characters");
    return 2;
  }
  if (o.expect) {
    // The form is tested before the value is compared, so the line below can print the value
    // without passing it through shown.
    if (!is_lower_hex(*o.expect, 32)) {
      io.out(path_shown(*o.folder) + ": field expect: must be the 32 lower case hex characters of a fold chain");
      return 2;
    }
    // An unset fold_chain is unequal to a given text, so a copy with no fold is refused here as
    // well.
    if (head.fold_chain != *o.expect) {
      io.out(path_shown(*o.folder) + ": field expect: the latest fold in this copy has the chain " +
             (head.fold_chain ? shown(*head.fold_chain, 200) : std::string("none, as it holds no fold")) + ", not " +
             *o.expect + "; nothing in it was checked");
      return 2;
    }
  }
  exports::CheckOptions options;
  options.key_id = o.key_id;
  if (o.cosigners) {
    std::string text;
    bool readable = true;
    try {
      text = platform::read_capped(*o.cosigners, kMaxCosignersFile);
      // A file over the limit, one that is not strict UTF-8 and one whose reading throws share the
      // same refusal line.
      readable = text.size() <= kMaxCosignersFile && witness::detail::is_strict_utf8(text);
    } catch (const std::exception&) {
      readable = false;
    }
    if (!readable) {
      io.out(path_shown(*o.cosigners) + ": field cosigners: the file cannot be read");
      return 2;
    }
    try {
      options.cosigners = note::read_vkeys(text, "cosigners");
    } catch (const note::NoteError& e) {
      io.out(path_shown(*o.cosigners) + ": field cosigners: " + shown(e.reason()));
      return 2;
    }
  }

  // 7. The check, and the prefix check against the earlier copy.
  exports::Problems problems;
  exports::check_files(files, options, &problems);
  std::vector<std::string> lines = problems.lines();
  if (earlier) {
    // Differences from the earlier copy follow the problems of the copy itself, and either kind
    // alone leads to exit 1.
    for (std::string& line : exports::compare_earlier(files, *earlier)) lines.push_back(std::move(line));
  }

  // 8. What was done here, and what was not.
  std::string computed =
      "computed here: every row chain, pin, fold chain, fold signature and fold count of the copy, its statement, its "
      "index and its page, checked again";
  if (earlier) computed += "; and that the copy at " + path_shown(*o.earlier) + " is still the start of this one";
  io.err(computed);
  std::string fetched = "fetched: nothing; every file was read from " + path_shown(*o.folder);
  if (earlier) fetched += " and " + path_shown(*o.earlier);
  io.err(fetched + " on this machine");
  // This count is a note on err and adds nothing to lines here, so it does not change the exit
  // code.
  if (problems.unlisted > 0) {
    io.err("not checked: " + std::to_string(problems.unlisted) +
           " cosignatures in feed.json by cosigners not on the list given");
  }

  // 9. The result.
  for (const std::string& line : lines) io.out(shown(line));
  if (!lines.empty()) return 1;
  io.out("OK");
  return 0;
}

}  // namespace witness::tool
