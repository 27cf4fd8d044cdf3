// Any text as a hook command: is_pelorin_command never fails, and on the commands the builders
// write for a program path taken from the input it answers yes, wherever that program lies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/connecting/hook_lines.h"
#include "desktop/pelorin_desktop/connecting/pelorin_command.h"
#include "desktop/pelorin_desktop/core/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using desktop::System;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const System system : {System::other, System::windows}) {
    desktop::connecting::is_pelorin_command(text, {}, system);
    if (!desktop::connecting::is_pelorin_command(text, {text}, system)) std::abort();
  }
  // The input as the program's folder: the builders' own lines are the program's.
  if (text.find('\0') != std::string::npos) return 0;
  for (const System system : {System::other, System::windows}) {
    const std::string name = system == System::windows ? "Pelorin.exe" : "pelorin";
    desktop::connecting::HookLines lines;
    try {
      lines = desktop::connecting::hook_lines({std::filesystem::path("/" + text) / name, system});
    } catch (const desktop::Error&) {
      continue;  // a Windows folder the builders refuse
    }
    for (const std::string& line : lines.list()) {
      if (!desktop::connecting::is_pelorin_command(line, {}, system)) std::abort();
    }
  }
  return 0;
}
