// The install step's writer of the program folder's list of its own files: run by the install
// (never installed itself) as `pelorin-install-list FOLDER PATH...` with the installed files'
// paths inside the program folder. It writes FOLDER/pelorin-files.json and prints its path.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/install_check/file_list.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: pelorin-install-list FOLDER PATH...\n";
    return 2;
  }
  const std::vector<std::string> paths(argv + 2, argv + argc);
  try {
    std::cout << desktop::own_files::write(argv[1], paths).string() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "pelorin-install-list: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
