#pragma once
// The system's per-user data protection: bytes sealed so that only this user on this computer
// can open them again. Windows has it; elsewhere there is none and every call fails.
#include <string>
#include <string_view>

namespace desktop {

// Whether this system has the protection at all.
bool user_protection_exists();

// Seals the bytes with the description given, with no extra entropy, no prompt and no user
// interface; opens them again the same way. A call that fails raises desktop::Error (system
// kind): "the protected store refused (code <the system's last error>)".
std::string protect_for_user(std::string_view plain, std::string_view description);
std::string unprotect_for_user(std::string_view sealed);

}  // namespace desktop
