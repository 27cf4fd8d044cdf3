#pragma once
// Unicode as the desktop's rules use it, from utf8proc: normal form NFC, full case folding,
// general categories, and the white-space set the text check splits on. Texts are UTF-8; a
// text that is not is refused (desktop::Error, refused) by the calls that change it.
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The text in normal form NFC.
std::string nfc(std::string_view text);
// The text with full case folding (the C and F mappings: the sharp s folds to "ss"), nothing
// else changed: no normal form, no accent folding.
std::string casefold(std::string_view text);
// The two-letter general category of a code point ("Lu", "Cf", "Zl", ...); "Cn" when unassigned.
std::string_view general_category(char32_t c);
// The text check's white space: U+0009 to U+000D, U+001C to U+001F, U+0020, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_text_space(char32_t c);
// The text without that white space at either end, as python's strip() takes it off; of bytes
// that are not UTF-8 only the ASCII white space at either end is taken off.
std::string strip_space(std::string_view text);

// The code points of a UTF-8 text; none when it is not UTF-8 (a surrogate, an overlong form
// or a cut-off sequence included).
std::optional<std::u32string> decode_utf8(std::string_view text);
// The code point appended to out in UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace desktop
