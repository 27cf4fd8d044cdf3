/*
 * Writes a count with its noun, singular only for exactly 1, so -1 gives "-1 rows".
 */
#include "desktop/pelorin_desktop/sealing/count_words.h"

namespace desktop {

std::string rows_text(std::int64_t count) { return std::to_string(count) + (count == 1 ? " row" : " rows"); }

std::string bytes_text(std::int64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

}  // namespace desktop
