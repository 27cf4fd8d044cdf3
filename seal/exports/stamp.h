#pragma once
// The receipt stamp: a short card, 78 characters wide, on when a note's newest row was
// recorded and by whose clock, what that does not show, and a short code; below, the row,
// the times, the pins, the witness, the full hash and how to check it. Made only from a
// store that verifies; writes nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/public/values/export_answers.h"

namespace seal {

class StoreCore;

inline constexpr const char* STAMP_TITLE = "PELORIN RECEIPT STAMP";
inline constexpr const char* NOT_RECORDED = "time not recorded";
inline constexpr std::size_t CODE_LENGTH = 8;
inline constexpr std::size_t KEY_SHOWN = 16;
inline constexpr std::size_t CARD_WIDTH = 78;
inline constexpr std::size_t LABEL = 14;

// The stamp of the note's newest row; BundleRefused in every case the packet refuses, for a
// record the pins given disagree with, and for a row whose time is not one the store writes.
Stamp make_stamp(StoreCore& store, std::string_view note, const StampOptions& options = {});

// A time as a card shows it, "5 Mar 2026 at 09:00:00 UTC", from a store timestamp or a
// contract whole-second time; none for anything else.
std::optional<std::string> shown_time(std::string_view text);

// The text cut into lines of at most width characters at single spaces; a longer word stands
// alone on its line.
std::vector<std::string> wrap(std::string_view text, std::size_t width);

std::string stamp_sentence(const Stamp& stamp);
std::string stamp_front(const Stamp& stamp);
std::string stamp_details(const Stamp& stamp);

}  // namespace seal
