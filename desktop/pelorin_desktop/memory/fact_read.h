#pragma once
// Fact files as read from the engine folder: every fact with its bytes, its fields when they
// could be read, and the problem when it is not well formed. Reading never refuses for what a
// fact holds; only a link on the way, or a failure of the system, fails the read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/fact_fields.h"

namespace desktop::memory {

struct Fact {
  std::string rel;   // "memory/facts/<name>.md"
  std::string data;  // the bytes on disk
  // The checked fields when the fact is well formed, the fields as parsed when a field check
  // failed, none when the fenced form was not found or the bytes are not UTF-8.
  std::optional<Fields> fields;
  std::string body;
  std::optional<std::string> problem;

  // The fields' status, or "live" when there is none: an unreadable fact counts as live.
  std::string status() const;
  // The normalised subject of the fields, or the empty text.
  std::string subject() const;
};

// Judges one fact file's bytes as they were read from rel.
Fact judge_fact(std::string rel, std::string data);

// Reads one fact by its engine-relative path, through the checked live path.
Fact read_fact(Engine& engine, std::string_view rel);

// Every fact file directly in memory/facts/ whose name ends with ".md" and which is a plain
// file (not a link of any kind), in path order; none when that folder is not there.
std::vector<Fact> facts(Engine& engine);

// The subject in the form two subjects are compared in: NFC, case-folded, white space runs
// made one blank, and trailing blanks and . , ; : ! ? removed.
std::string normal_subject(std::string_view text);

// Refused when another fact than rel and superseded, live or pending, has the subject of
// fields; the first such fact in path order names itself in the sentence.
void same_subject(const std::vector<Fact>& found, const Fields& fields, std::string_view rel,
                  std::string_view superseded);

}  // namespace desktop::memory
