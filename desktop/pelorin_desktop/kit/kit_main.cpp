/*
 * Runs the pelorin command line for the kit: adopt, wake, rules and kit write. kit_main picks the
 * command by the first word, and each run_ function parses its words with read_words, checks them,
 * calls the kit operation and returns an exit code. Approvals first take a look, show the changes
 * and ask for a typed yes at the terminal. Errors travel as exceptions to kit_main, which prints
 * usage for a bad command line and a "refused" line for the rest, both with exit code 2.
 */
#include "desktop/pelorin_desktop/kit/kit_main.h"

#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/kit/kit_files.h"
#include "desktop/pelorin_desktop/kit/kit_ops.h"
#include "desktop/pelorin_desktop/platform/terminal.h"

namespace fs = std::filesystem;

namespace desktop::kit {
namespace {

// A command line that does not parse.
struct Unparsed {
  // Becomes the text after "pelorin: error: " below the usage. The type does not derive from
  // std::exception, so kit_main needs its own catch for it ahead of the general one.
  std::string error;
};

// Flushes each line, so output is visible at once and stays in order with the prompts and with
// standard error.
void out(const std::string& line) { std::cout << line << "\n" << std::flush; }

// The words read: positional words in order, options by name (repeatable ones kept in order).
struct Words {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> options;
  std::set<std::string> flags;

  // The last value wins when an option is repeated. back() is valid because read_words creates an
  // entry only when it adds a value.
  std::optional<std::string> one(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second.back();
  }
};

// Splits the words from index from onward. valued names the options that take a value and flags
// those that take none; both are listed with their dashes, and anything else that starts with a
// dash throws Unparsed.
Words read_words(const std::vector<std::string>& words, std::size_t from, const std::set<std::string>& valued,
                 const std::set<std::string>& flags) {
  Words got;
  bool options_done = false;
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A lone "-" is positional, and after "--" every word is, so a text or path starting with a
    // dash can still be given.
    if (options_done || !word.starts_with("-") || word == "-") {
      got.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      options_done = true;
      continue;
    }
    std::string name = word;
    std::optional<std::string> value;
    // Only the first "=" splits: --from=a=b gives the name --from and the value a=b. Words with a
    // single dash are not split.
    if (const auto eq = word.find('='); eq != std::string::npos && word.starts_with("--")) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
    }
    if (valued.contains(name)) {
      if (!value) {
        if (i + 1 >= words.size()) throw Unparsed{"argument " + name + ": expected one argument"};
        // The next word is taken whatever it looks like, so "--from -" reads standard input and is
        // not refused as an option.
        value = words[++i];
      }
      got.options[name].push_back(*value);
    } else if (flags.contains(name) && !value) {
      got.flags.insert(name);
    } else {
      throw Unparsed{"unrecognized arguments: " + word};
    }
  }
  return got;
}

fs::path folder_or_here(const Words& got, std::size_t most) {
  // With most at 1 and two words given, positional[1] is the first one too many and is the one
  // named.
  if (got.positional.size() > most) throw Unparsed{"unrecognized arguments: " + got.positional[most]};
  return got.positional.empty() ? fs::path(".") : fs::path(got.positional.front());
}

std::string read_from(const std::string& from) {
  std::string bytes;
  if (from == "-") {
    // As much as a covered file may hold, and one byte more to tell a longer input.
    bytes.resize(FILE_MAX + 1);
    std::cin.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short input sets the stream's fail state, which is expected here; gcount tells how many
    // bytes did arrive.
    bytes.resize(static_cast<std::size_t>(std::cin.gcount()));
    if (bytes.size() > FILE_MAX) throw KitError("standard input is larger than 5242880 bytes");
  } else {
    const ReadOutcome read = read_plain(from, bytes);
    if (read.missing) throw KitError(from + " cannot be read: it is not there");
    if (read.problem) throw KitError(from + " " + *read.problem);
  }
  if (!seal::is_strict_utf8(bytes)) throw KitError(from + " is not UTF-8 text");
  return bytes;
}

// Empty text is blank too, since nothing other than white space is found in it.
bool blank_text(const std::string& text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// The person's own yes, asked only of a person at the terminal.
void ask_person(const std::vector<LiveItem>& items, const std::string& question, const std::string& nobody,
                const std::string& declined) {
  // The terminal check comes before any output, so a script or agent run gets the refusal and no
  // question.
  if (!person_at_terminal()) throw KitError(nobody);
  for (const LiveItem& item : items) out("  " + item.state + " " + shown(item.path));
  std::cout << question << std::flush;
  std::string answer;
  // End of input counts as an empty answer and so declines.
  if (!std::getline(std::cin, answer)) answer.clear();
  // A terminal that ends lines with CR LF leaves the CR behind, which would make a typed yes fail
  // the exact match.
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  // Only the exact word passes; "y", "Yes" or "yes " declines. The throw keeps callers from
  // reaching their approving step.
  if (answer != "yes") throw KitError(declined);
}

const std::string NOBODY_APPROVES =
    "approving is the person's act, and no one is at this terminal to say yes, so nothing was approved";

std::string approve_question(std::size_t n) {
  return "Approve " + plural(n, "change") + " with the reason given? Type yes to approve: ";
}

// Adopts a folder for the adapter named by --for. That name is checked before adopt is called, so
// a wrong one is a usage error and nothing has been started.
int run_adopt(const std::vector<std::string>& words, const KitSettings& settings) {
  const Words got = read_words(words, 1, {"--for", "--rules", "--config", "--namespace"}, {});
  const auto kind = got.one("--for");
  if (!kind) throw Unparsed{"the following arguments are required: --for"};
  if (!adapter_named(*kind)) {
    throw Unparsed{"argument --for: invalid choice: '" + *kind + "' (choose from " + adapter_list() + ")"};
  }
  if (got.positional.empty()) throw Unparsed{"the following arguments are required: FOLDER"};
  if (got.positional.size() > 1) throw Unparsed{"unrecognized arguments: " + got.positional[1]};
  const std::string folder = got.positional.front();
  AdoptArgs args{.adapter = *kind, .config = got.one("--config"), .ns = got.one("--namespace")};
  // --rules may be repeated and all its values are passed on in order, while --config and
  // --namespace keep only the last.
  if (const auto it = got.options.find("--rules"); it != got.options.end()) args.rules = it->second;
  const AdoptResult done = adopt(folder, args, out, settings, system_clock());
  std::size_t memory_files = 0;
  // Not every row stands for a file, so only note rows are counted for the message.
  for (const seal::Row& row : done.memory) memory_files += seal::is_note_row(row) ? 1 : 0;
  out("OK adopted " + plural(memory_files, "memory file") + " and " + plural(done.rules_files.size(), "rules file") +
      " under namespace " + done.ns + "; now: pelorin wake " + shown(folder));
  return 0;
}

// Carries out --approve first, then --accept-record, then the wake itself. Declining either
// question throws, so the later steps do not run.
int run_wake(const std::vector<std::string>& words, const KitSettings& settings) {
  const Words got = read_words(words, 1, {"--approve", "--accept-record"}, {"--line"});
  const fs::path folder = folder_or_here(got, 1);
  const auto approve = got.one("--approve");
  const auto accept = got.one("--accept-record");
  if (approve) {
    if (blank_text(*approve)) throw KitError("a reason is needed to approve");
    // This look supplies the list shown to the person and the number in the question.
    const Look seen = look(folder, settings, system_clock());
    const std::vector<LiveItem> items = memory_changes(seen);
    ask_person(items, approve_question(items.size()), NOBODY_APPROVES, "nothing was approved");
    const std::vector<seal::Row> rows = approve_memory(folder, *approve, settings, system_clock());
    out("approved " + plural(rows.size(), "change") + " with the reason given");
  }
  if (accept) {
    if (blank_text(*accept)) throw KitError("--accept-record needs a reason");
    // There are no file changes to list for this question, so the item list is empty.
    ask_person({}, "Move the wake point over the record problem, with your reason sealed? Type yes to move it: ",
               "accepting the record is the person's act, and no one is at this terminal to say yes, so the wake "
               "point was not moved",
               "the wake point was not moved");
  }
  // The wake comes after an approval, so the exit code describes the folder as it stands then: 0
  // for GREEN, 1 for AMBER, 2 for the rest.
  const WakeResult done = wake(folder, out, true, accept, got.flags.contains("--line"), settings, system_clock());
  return exit_of(done.look.verdict);
}

int run_rules(const std::vector<std::string>& words, const KitSettings& settings) {
  // words[0] is "rules" and words[1] the action, which is why parsing starts at index 2 below.
  if (words.size() < 2 || (words[1] != "verify" && words[1] != "approve")) {
    throw Unparsed{words.size() < 2 ? "the following arguments are required: verify or approve"
                                    : "argument: invalid choice: '" + words[1] + "' (choose from verify, approve)"};
  }
  if (words[1] == "verify") {
    const Words got = read_words(words, 2, {}, {});
    return rules_verify(folder_or_here(got, 1), out, settings, system_clock());
  }
  const Words got = read_words(words, 2, {"--reason"}, {});
  const fs::path folder = folder_or_here(got, 1);
  const auto reason = got.one("--reason");
  if (!reason) throw Unparsed{"the following arguments are required: --reason"};
  // Checked before the look and the question, so nobody is asked to confirm an approval that has
  // no reason.
  if (blank_text(*reason)) throw KitError("a reason is needed to approve");
  const Look seen = look(folder, settings, system_clock());
  const std::vector<LiveItem> items = rules_changes(folder, seen);
  ask_person(items, approve_question(items.size()), NOBODY_APPROVES, "nothing was approved");
  const std::vector<seal::Row> rows = approve_rules(folder, *reason, settings, system_clock());
  out("approved " + plural(rows.size(), "change") + " with the reason given");
  // Verifies again after approving, so the exit code tells whether the rules now hold and not
  // merely that the approval went through.
  return rules_verify(folder, out, settings, system_clock());
}

// Passes one text through the door's write. quiet is a reference because refusals are printed by
// kit_main, which must know the setting after this function has thrown.
int run_kit(const std::vector<std::string>& words, const KitSettings& settings, bool& quiet) {
  if (words.size() < 2 || words[1] != "write") {
    throw Unparsed{words.size() < 2 ? "the following arguments are required: write"
                                    : "argument: invalid choice: '" + words[1] + "' (choose from write)"};
  }
  const Words got = read_words(words, 2, {"--from"}, {"--quiet"});
  // Set straight after parsing, so each KitError thrown from here on already follows it.
  quiet = got.flags.contains("--quiet");
  if (got.positional.size() < 2) throw Unparsed{"the following arguments are required: FOLDER, PATH"};
  if (got.positional.size() > 3) throw Unparsed{"unrecognized arguments: " + got.positional[3]};
  const fs::path folder = got.positional[0];
  const std::string path = got.positional[1];
  std::string text;
  // --from is looked at first, so it decides the text even when a TEXT word is present. An empty
  // TEXT word is still a text; only its absence is refused.
  if (const auto from = got.one("--from")) {
    text = read_from(*from);
  } else if (got.positional.size() == 3) {
    text = got.positional[2];
  } else {
    throw KitError("give the text, or --from FILE");
  }
  const std::optional<seal::Row> row = write(folder, path, text, settings);
  // No row means the seal had nothing new to record. Quiet output is a single word without the
  // path.
  if (quiet) {
    out(row ? "sealed" : "unchanged");
  } else {
    out(row ? "sealed " + shown(path) : "unchanged " + shown(path) + ", nothing written");
  }
  return 0;
}

// Tells failures that explain themselves from unexpected ones. These are the same types as in
// failure_words in kit_look.cpp; a type added to one list alone would be worded differently by the
// two.
bool is_refusal(const std::exception& e) {
  return dynamic_cast<const seal::Error*>(&e) || dynamic_cast<const Error*>(&e) ||
         dynamic_cast<const std::system_error*>(&e) || dynamic_cast<const std::invalid_argument*>(&e);
}

}  // namespace

std::string kit_usage() {
  return "usage: pelorin adopt --for {claude-code,generic,openclaw} FOLDER [--rules FILE] [--config FILE] "
         "[--namespace NAME]\n"
         "       pelorin wake [FOLDER] [--approve REASON] [--accept-record REASON] [--line]\n"
         "       pelorin rules verify [FOLDER]\n"
         "       pelorin rules approve [FOLDER] --reason TEXT\n"
         "       pelorin kit write FOLDER PATH [TEXT] [--from FILE] [--quiet]\n";
}

// Returns the exit code of the command. Usage errors go to standard error, while refusals go to
// standard output, where the normal result would have been.
int kit_main(const std::vector<std::string>& words, const KitSettings& settings) {
  bool quiet = false;
  try {
    // at() throws on an empty list, which then ends as a refusal below instead of reading past the
    // end.
    const std::string& command = words.at(0);
    if (command == "adopt") return run_adopt(words, settings);
    if (command == "wake") return run_wake(words, settings);
    if (command == "rules") return run_rules(words, settings);
    if (command == "kit") return run_kit(words, settings, quiet);
    throw Unparsed{"unknown command: " + command};
  } catch (const Unparsed& e) {
    std::cerr << kit_usage() << "pelorin: error: " << e.error << "\n" << std::flush;
    return 2;
  } catch (...) {
    const std::exception& e = caught_expected();
    // Quiet comes first and hides the reason, so a caller of kit write sees just one of three
    // words: sealed, unchanged or refused.
    if (quiet) {
      out("refused");
    } else if (is_refusal(e)) {
      out("refused: " + shown(e.what()));
    } else {
      out(std::string("refused: cannot check: std::exception: ") + shown(e.what()));
    }
    return 2;
  }
}

}  // namespace desktop::kit
