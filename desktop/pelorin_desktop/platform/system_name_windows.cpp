#include <windows.h>

#include <string>

#include "desktop/pelorin_desktop/platform/system_name.h"

namespace desktop {
namespace {

std::string machine_word(WORD architecture) {
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "AMD64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "ARM64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    default:
      return "unknown";
  }
}

}  // namespace

SystemName this_system_name() {
  // The version call that the compatibility layer does not shape to the program's manifest.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  SystemName out{"Windows", "", "", ""};
  if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
    // Through the plain function type, the one cast between function types that warns of nothing.
    const auto get =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (get != nullptr && get(&info) == 0) {
      out.release = std::to_string(info.dwMajorVersion);
      out.version = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                    std::to_string(info.dwBuildNumber);
    }
  }
  SYSTEM_INFO system{};
  ::GetNativeSystemInfo(&system);
  out.machine = machine_word(system.wProcessorArchitecture);
  return out;
}

}  // namespace desktop
