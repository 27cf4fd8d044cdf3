#pragma once
// Names that a system ignoring letter case would hold as one file: both spellings share a
// case key (canonical decomposition, full case folding, canonical decomposition again).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace seal {

std::string case_key(std::string_view name);

// (key, spelling) for the path and each folder above it, from the top:
// for "a/b/c" the spellings "a", "a/b" and "a/b/c".
std::vector<std::pair<std::string, std::string>> case_keys(std::string_view path);

// The first (earlier spelling, later name) where the later name, or a folder above it, has
// the key of an earlier name or folder but another spelling; or none.
std::optional<std::pair<std::string, std::string>> case_clash(const std::vector<std::string>& names);

// A path among paths that path, or a folder above it, meets when case is ignored but is
// spelled differently; or none.
std::optional<std::string> case_twin(std::string_view path, const std::vector<std::string>& paths);
// The same over the paths other than path itself.
std::optional<std::string> case_twin_of_others(std::string_view path, const std::vector<std::string>& paths);

// case_twin (or case_twin_of_others, with skip_self) worked out over the paths one at a time,
// with no keys kept: the answer CaseTwins gives, in one pass. A writer's lock is held while
// it runs over every note the ledger holds, so a plain ASCII name beside a plain ASCII path is
// compared where it lies, without making its keys. Each path seen must outlive the scan.
class CaseTwinScan {
 public:
  CaseTwinScan(std::string_view path, bool skip_self);
  void see(std::string_view other);
  std::optional<std::string> twin() const;

 private:
  // What the paths seen hold for one of path's prefixes: the first of them (in sorted order)
  // with a prefix of the same key, and whether one spells that prefix as path does.
  struct Meet {
    std::optional<std::string_view> first;
    bool spelled = false;
    void met(std::string_view by, bool same_spelling);
  };
  std::string path_;
  std::vector<std::pair<std::string, std::string>> own_;
  std::vector<Meet> meets_;
  bool ascii_;
  bool skip_self_;
};

// case_twin over one set of paths asked many times: the keys are worked out once.
class CaseTwins {
 public:
  explicit CaseTwins(const std::vector<std::string>& paths);
  std::optional<std::string> twin(std::string_view path) const;
  // A path among them that path, or a folder above it, meets under another spelling, even
  // when path's own spelling is among them too; or none.
  std::optional<std::string> other_spelling(std::string_view path) const;

 private:
  struct Seen {
    std::map<std::string, std::string> spellings;  // spelling -> the first path that gave it
    std::string first_path;
  };
  std::map<std::string, Seen> seen_;
};

}  // namespace seal
