#include "seal/store/case_key.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "seal/ledger/text_form.h"

namespace seal {
namespace {

std::string mapped(std::string_view text, int options) {
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &out, static_cast<utf8proc_option_t>(options));
  if (n < 0) return std::string(text);
  std::string result(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  std::free(out);
  return result;
}

}  // namespace

std::string case_key(std::string_view name) {
  // Plain ASCII decomposes to itself, and folding its case only lowers A to Z: the key is
  // made here without the library, as it is for most note names.
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string key(name);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
  }
  // Text that is not UTF-8 is keyed by its readable form, so it still compares stably.
  std::string text = valid_utf8(name) ? std::string(name) : utf8_replacing(name);
  std::string nfd = mapped(text, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
  return mapped(nfd, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD);
}

std::vector<std::pair<std::string, std::string>> case_keys(std::string_view path) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string key, spelling;
  std::size_t from = 0;
  while (true) {
    std::size_t at = path.find('/', from);
    std::string_view part = path.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (!spelling.empty()) {
      key.push_back('/');
      spelling.push_back('/');
    }
    key += case_key(part);
    spelling += part;
    out.emplace_back(key, spelling);
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> case_clash(const std::vector<std::string>& names) {
  std::map<std::string, std::string> first_spelling;
  for (const auto& name : names) {
    for (auto& [key, spelling] : case_keys(name)) {
      auto [it, fresh] = first_spelling.emplace(key, spelling);
      if (!fresh && it->second != spelling) return std::make_pair(it->second, name);
    }
  }
  return std::nullopt;
}

CaseTwins::CaseTwins(const std::vector<std::string>& paths) {
  std::vector<std::string> sorted = paths;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& p : sorted)
    for (auto& [key, spelling] : case_keys(p)) {
      auto [it, fresh] = seen_.try_emplace(key);
      if (fresh) it->second.first_path = p;
      it->second.spellings.emplace(spelling, p);
    }
}

std::optional<std::string> CaseTwins::twin(std::string_view path) const {
  for (auto& [key, spelling] : case_keys(path)) {
    auto it = seen_.find(key);
    if (it != seen_.end() && !it->second.spellings.count(spelling)) return it->second.first_path;
  }
  return std::nullopt;
}

std::optional<std::string> CaseTwins::other_spelling(std::string_view path) const {
  for (auto& [key, spelling] : case_keys(path)) {
    auto it = seen_.find(key);
    if (it == seen_.end()) continue;
    for (const auto& [other, first] : it->second.spellings)
      if (other != spelling) return first;
  }
  return std::nullopt;
}

namespace {

bool plain_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

CaseTwinScan::CaseTwinScan(std::string_view path, bool skip_self)
    : path_(path), own_(case_keys(path)), meets_(own_.size()), ascii_(plain_ascii(path)), skip_self_(skip_self) {}

void CaseTwinScan::Meet::met(std::string_view by, bool same_spelling) {
  if (!first || by < *first) first = by;
  spelled = spelled || same_spelling;
}

void CaseTwinScan::see(std::string_view other) {
  if (skip_self_ && other == path_) return;
  if (ascii_ && plain_ascii(other)) {
    // Keys of plain ASCII are the text lowered, as long as the text: a prefix of other meets
    // own_[i] only at the same length, ending where a part ends.
    for (std::size_t i = 0; i < own_.size(); ++i) {
      const std::string& spelling = own_[i].second;
      const std::size_t n = spelling.size();
      if (other.size() < n) break;  // longer prefixes of path do not fit either
      if (other.size() != n && other[n] != '/') continue;
      bool same_key = true;
      for (std::size_t k = 0; k < n && same_key; ++k) same_key = lower_ascii(other[k]) == own_[i].first[k];
      if (same_key) meets_[i].met(other, other.compare(0, n, spelling) == 0);
    }
    return;
  }
  for (const auto& [key, spelling] : case_keys(other))
    for (std::size_t i = 0; i < own_.size(); ++i)
      if (key == own_[i].first) meets_[i].met(other, spelling == own_[i].second);
}

std::optional<std::string> CaseTwinScan::twin() const {
  for (const Meet& meet : meets_)
    if (meet.first && !meet.spelled) return std::string(*meet.first);
  return std::nullopt;
}

namespace {

std::optional<std::string> twin_by_scan(std::string_view path, const std::vector<std::string>& paths, bool skip_self) {
  CaseTwinScan scan(path, skip_self);
  for (const std::string& other : paths) scan.see(other);
  return scan.twin();
}

}  // namespace

std::optional<std::string> case_twin(std::string_view path, const std::vector<std::string>& paths) {
  return twin_by_scan(path, paths, false);
}

std::optional<std::string> case_twin_of_others(std::string_view path, const std::vector<std::string>& paths) {
  return twin_by_scan(path, paths, true);
}

}  // namespace seal
