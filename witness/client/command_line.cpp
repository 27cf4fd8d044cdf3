#include "witness/client/command_line.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace witness::client {

namespace {

OptionDef req(std::string name, std::string help) {
  return {std::move(name), OptionKind::text, true, std::nullopt, std::move(help)};
}
OptionDef opt(std::string name, std::string help) {
  return {std::move(name), OptionKind::text, false, std::nullopt, std::move(help)};
}
OptionDef whole(std::string name, std::string fallback, std::string help) {
  return {std::move(name), OptionKind::whole, false, std::move(fallback), std::move(help)};
}
OptionDef json_switch(std::string help) { return {"json", OptionKind::flag, false, std::nullopt, std::move(help)}; }

const char* WITNESS_KEY_HEX = "the witness public key, 64 hex";
const char* WITNESS_STATEMENT = "the witness's signed witness_statement, which carries its key";
const char* PRINT_JSON = "print the result as JSON";

std::vector<CommandDef> build_table() {
  OptionDef first_run_to{"to", OptionKind::text, false, std::string(DEFAULT_WITNESS_URL),
                         std::string("the witness base URL; default ") + DEFAULT_WITNESS_URL};
  return {
      {"keygen", "make a ledger owner key file", {req("key", "path for the new key file; never replaced")}},
      {"first-run",
       "make the owner key if it is not there, and record the defaults; offline",
       {req("key", "the full path of the owner key file; made only where nothing is"),
        req("witness-key-id", "the witness key id built into the installer, 64 hex"), first_run_to,
        req("engine", "the engine folder, by its full path; the key file and the record must not be inside it"),
        opt("record", "optional: a file to keep the record in; written once, never replaced")}},
      {"key-id",
       "print the key id and did:key of an existing key; nothing private",
       {req("key", "the ledger owner key file; read only, never made"),
        json_switch("print {\"did\", \"key_id\"} as JSON")}},
      {"pin",
       "pin a head",
       {req("head", "a file holding the head, as the seal's head command prints it"),
        req("namespace", ""),
        req("key", "the ledger owner key file, made by keygen"),
        req("to", "the witness base URL"),
        req("receipts", "the folder that keeps receipts; never inside any store"),
        opt("root", "optional: the tree root the seal published beside this head, 64 hex"),
        {"root-n", OptionKind::whole, false, std::nullopt, "optional: the n of that root; must equal the head's n"},
        opt("witness-key-id",
            "optional: the witness key id you were given, 64 hex; any other answer is refused before anything is "
            "written or sent"),
        opt("pin-key-file",
            "optional: a file holding the pin key of a bought pack; the pin is then paid from that pack. The key is "
            "read from the file only, never given on the command line"),
        opt("client-version",
            "optional: the name and version of the program pinning, as <name>/<X.Y.Z>, sent in the Client-Version "
            "header; a witness with a minimum client version refuses a version below it")}},
      {"check-receipt",
       "check a receipt against the current head; the receipt's head is the shown head of the replay table",
       {req("receipt", "the receipt file, its canonical bytes with no trailing newline"),
        req("head", "a file holding the current head, which you obtained yourself just before acting"),
        opt("witness-key", WITNESS_KEY_HEX), opt("statement", WITNESS_STATEMENT),
        opt("namespace", "optional: the namespace the receipt must name"), json_switch(PRINT_JSON)}},
      {"check-statement",
       "check a monthly statement the witness signed",
       {req("monthly", "the monthly statement file, its canonical bytes"), opt("witness-key", WITNESS_KEY_HEX),
        opt("statement", WITNESS_STATEMENT), opt("owner", "optional: the owner key_id the statement must be for"),
        opt("month", "optional: the month, YYYY-MM, the statement must be for"), json_switch(PRINT_JSON)}},
      {"verify",
       "look for a head among every pin the witness holds",
       {req("head", "a file holding the head to look for"), req("namespace", ""),
        req("from", "the witness base URL, or a public export folder"),
        opt("receipts", "optional: the folder that keeps receipts; each must match its row"),
        opt("witnesses", "the list of witnesses, a file or URL; default WITNESSES.json"),
        opt("owner", "the ledger owner's key_id or did:key; pins signed by any other key are not compared"),
        opt("expect", "the chain the head file should hold, 64 hex; any other is refused before a fetch"),
        opt("witness-key-id",
            "optional: the witness key id you were given, 64 hex; a witness under any other key is refused before "
            "anything is compared"),
        whole("stale-after", "3600",
              "seconds after which a witness's signed answer is noted as old; default 3600 (one hour)"),
        json_switch(PRINT_JSON)}},
      {"receipts",
       "check every kept receipt offline and total them per namespace and day",
       {req("receipts", "the folder that keeps receipts"), json_switch(PRINT_JSON)}},
      {"usage",
       "ask the witness for a namespace's usage, signed with the owner key",
       {req("namespace", ""), req("key", "the ledger owner key file that owns the namespace"),
        req("to", "the witness base URL"), json_switch("print the witness's answer as JSON")}},
      {"pins",
       "list every pin this key holds on the witness, each with its receipt, checked",
       {req("key", "the ledger owner key file; read only, never made"), req("to", "the witness base URL"),
        opt("witness-key-id", "optional: the witness key id you were given, 64 hex; any other witness is refused"),
        whole("page", "100", "pins asked for at a time, 1 to 1000; default 100"),
        json_switch("print the checked pins as JSON")}},
  };
}

std::string metavar(const OptionDef& o) {
  std::string m;
  for (char c : o.name) m += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return m;
}

std::string option_usage(const OptionDef& o) {
  std::string s = o.required ? "--" : "[--";
  s += o.name;
  if (o.kind != OptionKind::flag) {
    s += ' ';
    s += metavar(o);
  }
  if (!o.required) s += ']';
  return s;
}

std::string command_list() {
  std::string names;
  for (const auto& c : command_table()) names += (names.empty() ? "" : ",") + c.name;
  return "{" + names + "}";
}

std::string program_usage(const std::string& program) {
  return "usage: " + program + " [-h] " + command_list() + " ...";
}

std::string command_usage(const std::string& program, const CommandDef& c) {
  std::string s = "usage: " + program + " " + c.name + " [-h]";
  for (const auto& o : c.options) {
    s += ' ';
    s += option_usage(o);
  }
  return s;
}

std::string program_help(const std::string& program) {
  std::string s = program_usage(program) + "\n\n" + PROGRAM_DESCRIPTION + "\n\ncommands:\n";
  for (const auto& c : command_table())
    s += "  " + c.name + std::string(c.name.size() < 18 ? 18 - c.name.size() : 1, ' ') + c.help + "\n";
  s += "\noptions:\n  -h, --help        show this help message and exit\n";
  return s;
}

std::string command_help(const std::string& program, const CommandDef& c) {
  std::string s = command_usage(program, c) + "\n\n" + c.help +
                  "\n\noptions:\n  -h, --help\n      show this help message and exit\n";
  for (const auto& o : c.options) {
    s += "  --" + o.name;
    if (o.kind != OptionKind::flag) {
      s += ' ';
      s += metavar(o);
    }
    s += "\n";
    if (!o.help.empty()) s += "      " + o.help + "\n";
  }
  return s;
}

ParseResult usage_error(std::string usage, const std::string& program, const std::string& error) {
  ParseResult r;
  r.outcome = ParseResult::Outcome::usage_error;
  r.text = std::move(usage) + "\n" + program + ": error: " + error + "\n";
  return r;
}

std::optional<long long> read_whole(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  if (b < e && text[b] == '+') ++b;
  if (b == e) return std::nullopt;
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data() + b, text.data() + e, v);
  if (ec != std::errc() || end != text.data() + e) return std::nullopt;
  return v;
}

bool looks_like_option(const std::string& w) {
  if (w.size() < 2 || w[0] != '-') return false;
  // A negative number is a value, not an option.
  return !read_whole(w).has_value();
}

}  // namespace

const std::vector<CommandDef>& command_table() {
  static const std::vector<CommandDef> table = build_table();
  return table;
}

std::optional<std::string> Args::optional_text(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

long long Args::whole(const std::string& name) const {
  auto v = read_whole(values.at(name));
  if (!v) throw std::out_of_range("not a whole number: " + name);
  return *v;
}

ParseResult parse_command_line(const std::vector<std::string>& words, const std::string& program) {
  std::size_t i = 0;
  // Before the command word only help is taken.
  for (; i < words.size(); ++i) {
    const auto& w = words[i];
    if (w == "-h" || (w.size() > 2 && std::string("--help").starts_with(w))) {
      return {ParseResult::Outcome::help, {}, program_help(program)};
    }
    if (w.starts_with("-")) return usage_error(program_usage(program), program, "unrecognized arguments: " + w);
    break;
  }
  if (i == words.size()) {
    return usage_error(program_usage(program), program, "the following arguments are required: command");
  }
  const CommandDef* def = nullptr;
  for (const auto& c : command_table()) {
    if (c.name == words[i]) def = &c;
  }
  if (!def) {
    return usage_error(program_usage(program), program,
                       "argument command: invalid choice: '" + words[i] + "' (choose from " + command_list() + ")");
  }
  ++i;
  const std::string usage = command_usage(program, *def);

  ParseResult result;
  result.args.command = def->name;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "-h") return {ParseResult::Outcome::help, {}, command_help(program, *def)};
    if (!w.starts_with("--") || w.size() == 2) {
      return usage_error(usage, program, "unrecognized arguments: " + w);
    }
    std::string name = w.substr(2);
    std::optional<std::string> inline_value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    // An exact name wins; otherwise a beginning that fits exactly one option.
    std::vector<const OptionDef*> fits;
    bool help = false;
    for (const auto& o : def->options) {
      if (o.name == name) {
        fits = {&o};
        break;
      }
      if (!name.empty() && o.name.starts_with(name)) fits.push_back(&o);
    }
    if (name == "help" || (fits.empty() && !name.empty() && std::string("help").starts_with(name))) help = true;
    if (help) {
      if (inline_value) return usage_error(usage, program, "argument -h/--help: ignored explicit argument");
      return {ParseResult::Outcome::help, {}, command_help(program, *def)};
    }
    if (fits.empty()) return usage_error(usage, program, "unrecognized arguments: " + w);
    if (fits.size() > 1) {
      std::string names;
      for (auto* f : fits) names += (names.empty() ? "--" : ", --") + f->name;
      return usage_error(usage, program, "ambiguous option: --" + name + " could match " + names);
    }
    const OptionDef& o = *fits.front();
    if (o.kind == OptionKind::flag) {
      if (inline_value) return usage_error(usage, program, "argument --" + o.name + ": ignored explicit argument");
      result.args.flags.insert(o.name);
      continue;
    }
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else {
      if (i + 1 >= words.size() || looks_like_option(words[i + 1])) {
        return usage_error(usage, program, "argument --" + o.name + ": expected one argument");
      }
      value = words[++i];
    }
    if (o.kind == OptionKind::whole && !read_whole(value)) {
      return usage_error(usage, program, "argument --" + o.name + ": invalid int value: '" + value + "'");
    }
    result.args.values[o.name] = value;
  }
  std::string missing;
  for (const auto& o : def->options) {
    if (result.args.values.count(o.name) || o.kind == OptionKind::flag) continue;
    if (o.required) {
      missing += (missing.empty() ? "--" : ", --") + o.name;
    } else if (o.default_value) {
      result.args.values[o.name] = *o.default_value;
    }
  }
  if (!missing.empty()) return usage_error(usage, program, "the following arguments are required: " + missing);
  return result;
}

}  // namespace witness::client
