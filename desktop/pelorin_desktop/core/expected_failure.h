#pragma once
// The failures a best-effort step lives through, named in one place: the desktop's own error,
// the seal library's, a file the system would not read or write (std::filesystem's errors among
// them), a file that is not the plain file it should be, and a JSON text that does not parse or
// does not hold what it should. Anything else thrown is a bug of ours (a std::logic_error, a
// type nobody expected): it must reach the command's top, where a hook fails closed and the
// light says it could not check, rather than pass as an ordinary answer.
#include <exception>

namespace desktop {

// Whether e is one of those failures.
bool expected_failure(const std::exception& e);

// Called inside a catch (...) block: the exception being handled when it is one of those
// failures; any other is thrown on unchanged. The reference is good until the handler ends.
//
//   } catch (...) {
//     const std::exception& e = caught_expected();
const std::exception& caught_expected();

}  // namespace desktop
