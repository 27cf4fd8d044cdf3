/*
 * Takes private details out of free text in a fixed chain of passes, each working on what the one
 * before it wrote. The engine folder goes first, while its path is still whole; a private key
 * header then gives up the entire text; after that come memory paths, user folders, known names,
 * tokens after a scheme word, secret pairs and long runs. The scanning passes share one pattern:
 * copy a character at a time, and where a match begins, write the replacement and jump past it.
 * Changing the order of the passes changes what they can recognise.
 */
#include "desktop/pelorin_desktop/support/redact.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "desktop/pelorin_desktop/support/support_words.h"

namespace desktop::support {
namespace {

namespace fs = std::filesystem;

// Changes ASCII letters only, so lowered text keeps its length and a place found in it is the same
// place in the original; replace_all depends on that.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
// A letter, a digit or the underscore; a byte of a character beyond ASCII counts as a letter.
bool word_char(char c) {
  return ascii_letter(c) || ascii_digit(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool separator(char c) { return c == '/' || c == '\\'; }

// Every place of the needle in the text, letter case ignored, replaced; the needle is given in
// lower case. `whole` decides whether a place found may be taken.
template <typename Whole>
std::string replace_all(std::string_view text, std::string_view needle, std::string_view by, Whole whole) {
  // An empty needle would be found at every place and move `at` by nothing, so the loop would not
  // end.
  if (needle.empty()) return std::string(text);
  const std::string low = lowered(text);
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t at = low.find(needle); at != std::string::npos; at = low.find(needle, at)) {
    if (!whole(text, at, needle.size())) {
      // Moves one character, not the needle's length, because an acceptable match may begin inside
      // the refused one.
      ++at;
      continue;
    }
    // Copies from the original text, so the letter case of everything kept survives.
    out.append(text.substr(done, at - done));
    out.append(by);
    at += needle.size();
    done = at;
  }
  out.append(text.substr(done));
  return out;
}

// The engine folder as it may be written: as handed, with forward slashes, links resolved, and
// each with its backslashes doubled as JSON writes them; longest first.
std::vector<std::string> engine_forms(const fs::path& engine) {
  std::vector<std::string> bases{engine.string()};
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(engine, ec);
  // When the links cannot be resolved, the folder as handed is still searched for.
  if (!ec) bases.push_back(resolved.string());
  std::vector<std::string> forms;
  for (const std::string& base : bases) {
    std::string forward = base;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    // For D:\eng this gives D:\eng, D:\\eng and D:/eng twice; the repeat is dropped below.
    for (const std::string& form : {base, forward}) {
      std::string doubled;
      for (const char c : form) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
      forms.push_back(form);
      forms.push_back(doubled);
    }
  }
  std::vector<std::string> kept;
  for (std::string& form : forms) {
    while (form.size() > 1 && separator(form.back())) form.pop_back();
    // What is left of a drive or file system root, such as "C:", would match in nearly every path,
    // so it is not searched for.
    if (form.size() <= 3) continue;
    form = lowered(form);
    if (std::find(kept.begin(), kept.end(), form) == kept.end()) kept.push_back(form);
  }
  // A shorter form may be the beginning of a longer one; taken first, it would leave the longer
  // one's tail in the text.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return kept;
}

bool begins_private_key(std::string_view text) {
  const std::string low = lowered(text);
  static constexpr std::string_view BEGIN = "-----begin ";
  for (std::size_t at = low.find(BEGIN); at != std::string::npos; at = low.find(BEGIN, at + 1)) {
    const std::size_t end = low.find("-----", at + BEGIN.size());
    // No closing dashes after this place means none after any later one, so the search can stop.
    if (end == std::string::npos) return false;
    const std::string_view kind = std::string_view(low).substr(at + BEGIN.size(), end - at - BEGIN.size());
    // "private key" has 11 characters, so "rsa private key" passes and "public key" does not. A
    // line break inside means that the dashes found belong to something else.
    if (kind.find('\n') == std::string_view::npos && kind.size() >= 11 &&
        kind.substr(kind.size() - 11) == "private key") {
      return true;
    }
  }
  return false;
}

// A space is not an end, so a file name with spaces in it is hidden whole.
bool memory_end(char c) {
  return c == ',' || c == ';' || c == '"' || c == '\'' || c == '\r' || c == '\n' || c == ']' || c == ')' || c == '}';
}

std::string hide_memory_paths(std::string_view text) {
  static constexpr std::string_view WORD = "memory";
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // The word must start freshly and have a separator after it: "memory/a b.md, row" becomes
    // MEMORY_HIDDEN and ", row", while "mymemory/a" and a bare "memory" stay.
    const bool starts = at + WORD.size() < text.size() && (at == 0 || !word_char(text[at - 1])) &&
                        lowered(text.substr(at, WORD.size())) == WORD && separator(text[at + WORD.size()]);
    if (!starts) {
      out += text[at++];
      continue;
    }
    std::size_t end = at + WORD.size();
    while (end < text.size() && separator(text[end])) ++end;
    while (end < text.size() && !memory_end(text[end])) ++end;
    out += MEMORY_HIDDEN;
    at = end;
  }
  return out;
}

bool name_end(char c) {
  return c == '/' || c == '\\' || white(c) || c == '"' || c == '\'' || c == ',' || c == ';' || c == ':';
}

// The folder name from `at` replaced by USER (left as it is when it already reads USER); the
// place after it.
std::size_t hide_name(std::string_view text, std::size_t at, std::string& out) {
  std::size_t end = at;
  while (end < text.size() && !name_end(text[end])) ++end;
  const std::string_view name = text.substr(at, end - at);
  // An empty name stays empty, so a path that ends at the users folder gains no USER.
  out += name.empty() || name == USER ? std::string(name) : std::string(USER);
  return end;
}

std::string hide_user_folders(std::string_view text) {
  // Written in lower case because they are compared with lowered text; the POSIX folders below
  // must match in exact case.
  static constexpr std::array<std::string_view, 2> DRIVE_FOLDERS{"documents and settings", "users"};
  static constexpr std::array<std::string_view, 2> POSIX_FOLDERS{"/home/", "/Users/"};
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // A drive path: a letter, a colon, separators, the users folder, separators, the name.
    if (ascii_letter(text[at]) && at + 2 < text.size() && text[at + 1] == ':' && separator(text[at + 2])) {
      std::size_t next = at + 2;
      while (next < text.size() && separator(text[next])) ++next;
      bool found = false;
      for (const std::string_view folder : DRIVE_FOLDERS) {
        if (lowered(text.substr(next, folder.size())) != folder) continue;
        std::size_t name = next + folder.size();
        // The separator keeps a longer folder name such as C:\Users2 from being taken for the
        // users folder.
        if (name >= text.size() || !separator(text[name])) continue;
        while (name < text.size() && separator(text[name])) ++name;
        // The path up to the name is kept as written, doubled separators too: C:\Users\someone\x
        // becomes C:\Users\, USER and \x.
        out.append(text.substr(at, name - at));
        at = hide_name(text, name, out);
        found = true;
        break;
      }
      if (found) continue;
    }
    // A POSIX path counts only where a path can begin, so the /home/ inside /srv/home/x is left
    // alone.
    const bool opens = at == 0 || white(text[at - 1]) || text[at - 1] == '"' || text[at - 1] == '\'' ||
                       text[at - 1] == '=' || text[at - 1] == '(';
    bool found = false;
    for (const std::string_view folder : POSIX_FOLDERS) {
      if (!opens || text.substr(at, folder.size()) != folder) continue;
      out.append(folder);
      std::size_t end = at + folder.size();
      // A POSIX name ends at a slash but not at a backslash.
      std::size_t stop = end;
      while (stop < text.size() && !(name_end(text[stop]) && text[stop] != '\\')) ++stop;
      const std::string_view name = text.substr(end, stop - end);
      out += name.empty() || name == USER ? std::string(name) : std::string(USER);
      at = stop;
      found = true;
      break;
    }
    if (!found) out += text[at++];
  }
  return out;
}

// Counts UTF-8 characters by leaving out continuation bytes (binary 10xxxxxx), so a single
// two-byte letter counts as one, not two.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string hide_names(std::string_view text, const RedactFrom& from) {
  std::vector<std::string> names;
  // The last part of the home path is treated as a name like those handed in.
  if (from.home) names.push_back(from.home->filename().string());
  for (const std::string& name : from.names) names.push_back(name);
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    // A name of one character would be replaced wherever that letter stands alone.
    if (characters(name) < 2) continue;
    const std::string low = lowered(name);
    if (std::find(kept.begin(), kept.end(), low) == kept.end()) kept.push_back(low);
  }
  // With "jo" and "jo-x" both known, "jo-x" must go first, or "jo" would be taken out of it and
  // "-x" left behind.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::string out(text);
  for (const std::string& name : kept) {
    out = replace_all(out, name, USER, [](std::string_view t, std::size_t at, std::size_t size) {
      // The name must not touch a letter, a digit or a byte beyond ASCII: "jo" is taken from
      // "jo_notes" but not from "john". A name right after "<" or right before ">" is left too.
      if (at > 0 && (ascii_letter(t[at - 1]) || ascii_digit(t[at - 1]) || t[at - 1] == '<' ||
                     static_cast<unsigned char>(t[at - 1]) >= 0x80)) {
        return false;
      }
      const std::size_t end = at + size;
      return end >= t.size() || !(ascii_letter(t[end]) || ascii_digit(t[end]) || t[end] == '>' ||
                                  static_cast<unsigned char>(t[end]) >= 0x80);
    });
  }
  return out;
}

bool token_char(char c) {
  return ascii_letter(c) || ascii_digit(c) || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=' ||
         c == '-';
}

std::string hide_schemes(std::string_view text) {
  static constexpr std::array<std::string_view, 2> SCHEMES{"bearer", "basic"};
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    bool found = false;
    if (at == 0 || !word_char(text[at - 1])) {
      for (const std::string_view scheme : SCHEMES) {
        if (lowered(text.substr(at, scheme.size())) != scheme) continue;
        std::size_t run = at + scheme.size();
        if (run >= text.size() || !white(text[run])) continue;
        while (run < text.size() && white(text[run])) ++run;
        std::size_t end = run;
        while (end < text.size() && token_char(text[end])) ++end;
        // A short word after the scheme is taken for ordinary speech: "bearer of news" stays, as
        // "of" has 2 characters and 8 are needed.
        if (end - run < 8) continue;
        out.append(text.substr(at, scheme.size()));
        // One space is written for whatever run of white space stood there.
        out += ' ';
        out += HIDDEN;
        at = end;
        found = true;
        break;
      }
    }
    if (!found) out += text[at++];
  }
  return out;
}

// The secret words as written in lower case; "_" stands for an underscore, a hyphen or nothing.
constexpr std::array<std::string_view, 11> SECRET_WORDS{"api_key", "access_key",    "private_key", "client_secret",
                                                        "secret",  "token",         "password",    "passwd",
                                                        "pwd",     "authorization", "auth"};

// The length of the secret word at `at`, or 0.
std::size_t secret_word_at(std::string_view text, std::size_t at, std::string_view word) {
  std::size_t place = at;
  for (const char w : word) {
    if (w == '_') {
      // The joining mark may be absent, so "api_key" matches "API-KEY" with length 7 and "apikey"
      // with length 6. The length returned is that of the text, not of the word.
      if (place < text.size() && (text[place] == '_' || text[place] == '-')) ++place;
      continue;
    }
    if (place >= text.size() || lower(text[place]) != w) return 0;
    ++place;
  }
  return place - at;
}

bool secret_end(char c) { return white(c) || c == '"' || c == '\'' || c == ',' || c == ';'; }

std::string hide_secret_pairs(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    bool found = false;
    if (at == 0 || !word_char(text[at - 1])) {
      for (const std::string_view word : SECRET_WORDS) {
        const std::size_t length = secret_word_at(text, at, word);
        if (length == 0) continue;
        // Steps over an optional closing quote, white space, the ":" or "=", white space and an
        // opening quote. For "token": "abc" everything up to the value's opening quote is kept,
        // abc is replaced, and the closing quote is copied afterwards.
        std::size_t next = at + length;
        if (next < text.size() && text[next] == '"') ++next;
        while (next < text.size() && white(text[next])) ++next;
        if (next >= text.size() || (text[next] != ':' && text[next] != '=')) continue;
        ++next;
        while (next < text.size() && white(text[next])) ++next;
        if (next < text.size() && text[next] == '"') ++next;
        std::size_t end = next;
        while (end < text.size() && !secret_end(text[end])) ++end;
        // With no value there is nothing to hide, and the text is copied on as it is.
        if (end == next) continue;
        out.append(text.substr(at, next - at));
        out += HIDDEN;
        at = end;
        found = true;
        break;
      }
    }
    if (!found) out += text[at++];
  }
  return out;
}

// Slashes and dots are not part of a run, so a path or a dotted name is judged piece by piece.
bool long_run_char(char c) { return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '+' || c == '=' || c == '-'; }

std::string hide_long_runs(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!long_run_char(text[at])) {
      out += text[at++];
      continue;
    }
    std::size_t end = at;
    bool digit = false;
    bool letter = false;
    for (; end < text.size() && long_run_char(text[end]); ++end) {
      digit = digit || ascii_digit(text[end]);
      letter = letter || ascii_letter(text[end]);
    }
    // Both a digit and a letter are needed, so a long plain word or a long number stays, while a
    // 64-digit hex digest holding both is hidden.
    if (end - at >= 24 && digit && letter) {
      out += HIDDEN;
    } else {
      out.append(text.substr(at, end - at));
    }
    at = end;
  }
  return out;
}

}  // namespace

std::string redact(std::string_view text, const RedactFrom& from) {
  std::string out(text);
  if (from.engine) {
    // Any place found is taken, without a look at its neighbours, so the folder is also replaced
    // at the front of longer paths.
    for (const std::string& form : engine_forms(*from.engine)) {
      out = replace_all(out, form, ENGINE_FOLDER, [](std::string_view, std::size_t, std::size_t) { return true; });
    }
  }
  // The key's own lines follow its header and the later passes judge only pieces, so nothing of
  // the text is kept.
  if (begins_private_key(out)) return std::string(HIDDEN) + " (a private key)";
  out = hide_memory_paths(out);
  out = hide_user_folders(out);
  out = hide_names(out, from);
  // Must run before hide_secret_pairs, whose values end at white space: in "Authorization: Bearer"
  // with a token after it, that pass would hide only the word Bearer, and the token would no
  // longer follow a scheme word.
  out = hide_schemes(out);
  out = hide_secret_pairs(out);
  return hide_long_runs(out);
}

}  // namespace desktop::support
