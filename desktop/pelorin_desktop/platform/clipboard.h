#pragma once
// The system clipboard, where the program has access of its own: on Windows only. Elsewhere the
// window's page copies for it.
#include <string>

namespace desktop {

// Puts the UTF-16LE bytes (with their terminating NUL) on the clipboard as Unicode text: true.
// False where the program has no clipboard of its own. A Windows failure raises desktop::Error
// with its sentence.
bool put_on_clipboard(const std::u16string& text);

}  // namespace desktop
