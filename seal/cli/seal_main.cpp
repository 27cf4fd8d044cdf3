#include "seal/cli/seal_main.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "seal/cli/command.h"
#include "seal/cli/failure_kind.h"
#include "seal/cli/text_ends.h"
#include "seal/contract/contract_error.h"
#include "seal/core/refused.h"
#include "seal/exports/bundle_refused.h"
#include "seal/platform/short_run_memory.h"
#include "seal/platform/standard_input.h"
#include "seal/platform/thread_name.h"
#include "seal/public/environment.h"
#include "seal/store/lock_errors.h"

namespace seal::cli {
namespace {

constexpr const char* PROG = "seal";
constexpr const char* DESCRIPTION = "Sealed note store.";

// The command a line names: its first word that is not an option and not the value after
// --root, with the next such word when that word is "decisions".
std::optional<std::string> command_named(const std::vector<std::string>& words) {
  std::optional<std::string> found;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--root") {
      ++i;
      continue;
    }
    if (!w.empty() && w[0] == '-') continue;
    if (!found) {
      found = w;
      if (w != "decisions") return found;
    } else {
      return *found + " " + w;
    }
  }
  return found;
}

// The store of a run whose process ends right after it. Taking apart what a read of the
// ledger built (a map entry and a few strings per note, freed one by one) costs a write into
// a store of thousands of notes a tenth of its time, for memory the system takes back at
// once. Nothing in the store holds a lock, a file or a thread once its command has returned:
// the command's own holds did, and they ended with it. Kept here, where a leak check still
// sees it reachable.
StoreCore* left_for_exit = nullptr;

ArgShape top_shape() {
  return ArgShape{{{"COMMAND", Positional::one, "the command to run"}},
                  {{"--root", "DIR", false, false, "the store folder (default: SEAL_ROOT, else the current folder)"},
                   {"--json", "", false, false, "answer with one JSON result object"}}};
}

class Run {
 public:
  Run(const std::vector<std::string>& words, TextSource& in, Output& out, bool process_ends)
      : words_(words),
        in_(in),
        out_(out),
        gate_line_(std::count(words.begin(), words.end(), "gate") > 0),
        process_ends_(process_ends) {}

  int go() {
    std::optional<std::string> root;
    std::vector<std::string> leftover;
    std::size_t i = 0;
    for (; i < words_.size(); ++i) {
      const std::string& w = words_[i];
      if (w == "--root" || w.rfind("--root=", 0) == 0) {
        if (w == "--root") {
          if (i + 1 >= words_.size() || looks_like_option(words_[i + 1]))
            return usage_error(usage_line(PROG, top_shape()), PROG, "argument --root: expected one argument",
                               gate_line_);
          root = words_[++i];
        } else {
          root = w.substr(7);
        }
        continue;
      }
      if (w == "-h" || w == "--help") return help(top_help(), gate_line_);
      if (looks_like_option(w)) {
        leftover.push_back(w);
        continue;
      }
      break;
    }
    if (i >= words_.size())
      return usage_error(usage_line(PROG, top_shape()), PROG, "the following arguments are required: COMMAND",
                         gate_line_);
    const bool in_decisions = words_[i] == "decisions";
    if (in_decisions) {
      // The decision log's one action is a word of its own: "decisions verify".
      std::size_t j = i + 1;
      for (; j < words_.size() && looks_like_option(words_[j]); ++j) {
        if (words_[j] == "-h" || words_[j] == "--help") return help(decisions_help(), false);
        leftover.push_back(words_[j]);
      }
      const std::string group = std::string(PROG) + " decisions";
      if (j >= words_.size())
        return usage_error(decisions_usage(), group, "the following arguments are required: ACTION", false);
      if (words_[j] != "verify")
        return usage_error(decisions_usage(), group,
                           "argument ACTION: invalid choice: '" + words_[j] + "' (choose from 'verify')", false);
      i = j;
    }
    // One word names a command; "decisions verify" is reached only as the two words above.
    const Command* command = in_decisions                               ? find("decisions " + words_[i])
                             : words_[i].find(' ') == std::string::npos ? find(words_[i])
                                                                        : nullptr;
    if (command == nullptr) {
      std::string choices;
      for (const Command* c : commands())
        choices += std::string(choices.empty() ? "" : ", ") + "'" + first_word(c->name) + "'";
      return usage_error(usage_line(PROG, top_shape()), PROG,
                         "argument COMMAND: invalid choice: '" + words_[i] + "' (choose from " + choices + ")",
                         gate_line_);
    }
    const std::string prog = std::string(PROG) + " " + command->name;
    const ArgShape shape = command->shape();
    Args args;
    try {
      args = parse_args(shape, std::vector<std::string>(words_.begin() + static_cast<long>(i) + 1, words_.end()));
    } catch (const UsageError& e) {
      return usage_error(usage_line(prog, shape), prog, e.what(), is_gate(*command));
    }
    if (args.help) return help(help_text(prog, command->help, shape), is_gate(*command));
    leftover.insert(leftover.end(), args.leftover.begin(), args.leftover.end());
    if (!leftover.empty()) {
      std::string list;
      for (const auto& w : leftover) list += (list.empty() ? "" : " ") + w;
      return usage_error(usage_line(PROG, top_shape()), PROG, "unrecognized arguments: " + list, gate_line_);
    }
    bool root_on_line = root.has_value() || args.has("--root");
    if (auto after = args.get("--root")) root = after;  // written after the command, it wins
    if (!root) root = default_root().string();
    Context ctx{out_, in_, std::move(args), std::filesystem::path(*root), root_on_line, nullptr};
    return run_command(*command, ctx);
  }

 private:
  const Command* find(const std::string& name) const {
    for (const Command* c : commands())
      if (name == c->name) return c;
    return nullptr;
  }

  static std::string first_word(const std::string& name) { return name.substr(0, name.find(' ')); }

  static std::string decisions_usage() { return usage_line(std::string(PROG) + " decisions", {}) + " ACTION ..."; }

  std::string decisions_help() const {
    std::vector<std::pair<std::string, std::string>> actions;
    for (const Command* c : commands())
      if (first_word(c->name) == "decisions") actions.emplace_back(std::string(c->name).substr(10), c->help);
    return decisions_usage() + "\n\nThe gate's decision log.\n\nactions:\n" + help_columns(actions) + "\noptions:\n" +
           help_columns({{"-h, --help", "show this help message and exit"}});
  }

  std::string top_help() const {
    std::vector<std::pair<std::string, std::string>> listed;
    for (const Command* c : commands()) listed.emplace_back(c->name, c->help);
    std::vector<std::pair<std::string, std::string>> options = {{"-h, --help", "show this help message and exit"}};
    for (const Option& o : top_shape().options)
      options.emplace_back(o.name + (o.metavar.empty() ? "" : " " + o.metavar), o.help);
    return usage_line(PROG, top_shape()) + " ...\n\n" + DESCRIPTION + "\n\ncommands:\n" + help_columns(listed) +
           "\noptions:\n" + help_columns(options);
  }

  static bool is_gate(const Command& command) { return std::string(command.name) == "gate"; }

  // A usage error: the usage line and the message, exit 2; or, under the gate's rules, one
  // refusal line and exit 3, so nothing on a gate's line reads as a usable answer. The gate's
  // rules hold for the top-level reader on a line holding the word gate, and for the gate
  // command's own reader; another command's own reader keeps its exit 2.
  int usage_error(const std::string& usage, const std::string& prog, const std::string& message, bool gate_rules) {
    if (gate_rules) {
      out_.refused(message);
      return 3;
    }
    out_.error(usage);
    out_.error(prog + ": error: " + message);
    return 2;
  }

  int help(const std::string& text, bool gate_rules) {
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t lf = text.find('\n', from);
      out_.line(text.substr(from, lf - from));
      from = lf == std::string::npos ? text.size() : lf + 1;
    }
    if (gate_rules) {
      out_.refused("help was asked for, so no check ran");
      return 3;
    }
    return 0;
  }

  int run_command(const Command& command, Context& ctx) {
    const int code = run_caught(command, ctx);
    if (process_ends_ && ctx.store != nullptr) {
      delete left_for_exit;  // only ever one run a process, so this is none
      left_for_exit = ctx.store.release();
    }
    return code;
  }

  int run_caught(const Command& command, Context& ctx) {
    try {
      if (command.needs_store) {
        // The environment's settings are read here, once, and the store carries them down.
        ctx.store = std::make_unique<StoreCore>(ctx.root);
        ctx.store->settings = settings_from_environment();
      }
      return command.run(ctx);
    } catch (const UsageError& e) {  // a value the command read as it ran
      const std::string prog = std::string(PROG) + " " + command.name;
      return usage_error(usage_line(prog, command.shape()), prog, e.what(), is_gate(command));
    } catch (const Refused& e) {  // the library's refusals and value errors
      out_.refused(e.what());
    } catch (const ContractError& e) {  // a traveling object that cannot be read
      out_.refused(e.what());
    } catch (const BundleRefused& e) {  // an export, packet or stamp refused
      out_.refused(e.what());
    } catch (const LockTimeout& e) {
      out_.refused(e.what());
    } catch (const LockFolderUnusable& e) {
      out_.refused(e.what());
    } catch (const std::system_error& e) {  // a failure of the file system
      out_.refused(e.what());
    }
    return 2;
  }

  const std::vector<std::string>& words_;
  TextSource& in_;
  Output& out_;
  bool gate_line_;
  bool process_ends_;
};

}  // namespace

namespace {

int run_with(const std::vector<std::string>& given, TextSource& in, TextSink& out, TextSink& err, bool* end_now,
             bool process_ends) {
  std::vector<std::string> words;
  bool json = false;
  for (const auto& w : given) {
    if (w == "--json")
      json = true;
    else
      words.push_back(w);
  }
  Output output(out, err, json);
  int code;
  try {
    code = Run(words, in, output, process_ends).go();
  } catch (const std::exception& e) {
    std::string message = first_line(e.what());
    output.error("unexpected error: " + kind_of_failure(e) + ": " + (message.empty() ? kind_of_failure(e) : message));
    code = 1;
  }
  if (json) output.finish_json(command_named(words), code);
  if (end_now != nullptr) *end_now = output.ending_at_once();
  return code;
}

}  // namespace

int run_seal(const std::vector<std::string>& words, std::istream& in, std::ostream& out, std::ostream& err,
             bool* end_now, bool process_ends) {
  StreamSource source(in);
  StreamSink out_sink(out), err_sink(err);
  return run_with(words, source, out_sink, err_sink, end_now, process_ends);
}

int seal_main(int argc, char** argv) {
  // One command and the process ends: what it frees is kept for what it allocates next.
  keep_freed_memory_for_this_run();
  std::vector<std::string> words(argv + 1, argv + argc);
  // Standard input straight from its descriptor, so a read that fails is never taken for
  // the end of a note's text; its place is held now, before any file is opened.
  StandardInputSource input(hold_standard_input_place());
  // Output straight to the descriptors too: no stream, so no locale is built.
  DescriptorSink out(1), err(2);
  bool end_now = false;
  const int code = run_with(words, input, out, err, &end_now, true);
  out.flush();
  err.flush();
  // The gate past its deadline: its check may still run in a thread that nobody waits for.
  if (end_now) end_process_now(code);
  return code;
}

}  // namespace seal::cli
