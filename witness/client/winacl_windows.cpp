// The Windows system calls behind the access-list rules; compiled on Windows only.
#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <iterator>
#include <memory>
#include <stdexcept>

#include "witness/client/winacl.h"

namespace witness::client::winacl {

namespace {

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n && text) {
    int len = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), len, nullptr, nullptr);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  }
  if (text) LocalFree(text);
  return out.empty() ? "system error " + std::to_string(code) : out;
}

[[noreturn]] void fail(DWORD code) { throw std::runtime_error(system_message(code)); }

std::string sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) fail(GetLastError());
  int len = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(len > 0 ? len - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), len, nullptr, nullptr);
  LocalFree(text);
  return out;
}

}  // namespace

std::string current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) fail(GetLastError());
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) {
    DWORD err = GetLastError();
    CloseHandle(token);
    fail(err);
  }
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
  if (!GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
    DWORD err = GetLastError();
    CloseHandle(token);
    fail(err);
  }
  CloseHandle(token);
  return sid_text(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid);
}

SecurityInfo read(const std::filesystem::path& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   &owner, nullptr, &dacl, nullptr, &sd);
  if (rc != ERROR_SUCCESS) fail(rc);
  std::unique_ptr<void, decltype(&LocalFree)> hold(sd, &LocalFree);
  SecurityInfo info;
  if (owner) info.owner = sid_text(owner);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(sd, &control, &revision)) info.is_protected = (control & SE_DACL_PROTECTED) != 0;
  if (!dacl) return info;
  ACL_SIZE_INFORMATION sizes{};
  if (!GetAclInformation(dacl, &sizes, sizeof sizes, AclSizeInformation)) fail(GetLastError());
  std::vector<Entry> entries;
  for (DWORD i = 0; i < sizes.AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) fail(GetLastError());
    auto* header = static_cast<ACE_HEADER*>(ace);
    Entry e;
    e.type = header->AceType;
    e.flags = header->AceFlags;
    // Allow and deny entries share one layout: header, mask, then the SID.
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    e.mask = allowed->Mask;
    if (e.type == ACCESS_ALLOWED || e.type == ACCESS_DENIED) e.sid = sid_text(&allowed->SidStart);
    entries.push_back(std::move(e));
  }
  info.entries = std::move(entries);
  return info;
}

std::vector<std::string> others_can_write(const std::filesystem::path& folder,
                                          const std::optional<std::string>& user_sid) {
  std::string user = user_sid ? *user_sid : current_user_sid();
  SecurityInfo own = read(folder);
  std::optional<SecurityInfo> parent;
  auto above = folder.parent_path();
  if (!above.empty() && above != folder) parent = read(above);
  return others_can_write(own, parent, user);
}

std::optional<std::string> key_file_problem(const std::filesystem::path& file,
                                            const std::optional<std::string>& user_sid) {
  std::string user = user_sid ? *user_sid : current_user_sid();
  return key_file_problem(read(file), user);
}

}  // namespace witness::client::winacl
#endif
