#pragma once
// The Memory page's two edits, each the person's write sealed at once through memory's one
// write path under the memory lock, and each made only against the bytes the page showed.
#include <nlohmann/json.hpp>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::pages {

inline constexpr std::string_view EMPTY_CORRECTION = "the corrected fact is empty; use Remove to take a fact away";

// Correct a fact: the text with CR LF made LF and a final LF, sealed as the person's with the
// note "corrected {rel}". Answers the sealed row; refuses with a sentence, writing nothing.
nlohmann::json correct_fact(Engine& engine, std::string_view rel, std::string_view text, std::string_view seen_sha256);

// Remove a fact: its lines dropped from the index, the live file deleted and the index sealed
// as the person's with removes naming the fact. Answers the index's row.
nlohmann::json remove_fact(Engine& engine, std::string_view rel, std::string_view seen_sha256);

}  // namespace desktop::pages
