#include <windows.h>

#include <string>

#include "desktop/pelorin_desktop/platform/system_name.h"

namespace desktop {
namespace {

std::string narrow(const wchar_t* text, int length) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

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
    const auto get = reinterpret_cast<RtlGetVersionFn>(::GetProcAddress(ntdll, "RtlGetVersion"));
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

std::string login_name() {
  wchar_t name[257];
  DWORD size = 257;
  if (!::GetUserNameW(name, &size) || size == 0) return {};
  return narrow(name, static_cast<int>(size - 1));
}

}  // namespace desktop
