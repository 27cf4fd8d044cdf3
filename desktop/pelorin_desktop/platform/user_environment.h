#pragma once
// The user environment every new program starts with, as Windows keeps it in the registry
// (HKCU\Environment), read only: the key is opened for reading and never written. Other
// systems have no such store.
#include <map>
#include <string>
#include <vector>

namespace desktop {

// The values set among names: text as it stands (never expanded), any other type in one fixed
// text form ("dword:{n}", "qword:{n}", "multi:" and the JSON list of its texts, or "type
// {n}:" and the bytes in hex). A key that is not there gives no values. Any other failure is
// a desktop::Error of the system kind; off Windows the call itself is such a failure.
std::map<std::string, std::string> read_user_environment(const std::vector<std::string>& names);

}  // namespace desktop
