/*
 * Reports false without looking at the text, so nothing is copied here.
 */
#include "desktop/pelorin_desktop/platform/clipboard.h"

namespace desktop {

bool put_on_clipboard(const std::u16string&) { return false; }

}  // namespace desktop
