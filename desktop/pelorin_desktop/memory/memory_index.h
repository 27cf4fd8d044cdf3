#pragma once
// The index memory/INDEX.md: its facts section rebuilt from the live facts, everything else
// in it kept as written, and read back for the facts it lists.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/fact_read.h"

namespace desktop::memory {

// The index line of a body: its first line that is not blank, trimmed, cut to 160 characters.
std::string first_line(std::string_view body);

// The index text with its facts section listing exactly the given facts, in that order; the
// text's line ending (CR LF when it holds any) kept on every line.
std::string rebuild_index(std::string_view text, const std::vector<Fact>& live);

// rebuild_index over the live memory/INDEX.md, read through the checked live path.
std::string index_bytes(Engine& engine, const std::vector<Fact>& live);

// Refused when the index bytes pass the byte cap.
void check_index(std::string_view bytes);

// The fact paths the index text's facts section lists.
std::set<std::string, std::less<>> listed_facts(std::string_view text);

}  // namespace desktop::memory
