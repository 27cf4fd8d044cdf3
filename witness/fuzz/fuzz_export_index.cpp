// The export check on arbitrary bytes as index.json (and the same bytes as a namespace
// file, folds.json and feed.json): nothing may crash or throw; every finding is a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "witness/lib/exports/export_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace witness::exports;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  ExportFiles files;
  files["index.json"] = FileEntry{FileEntry::Kind::file, bytes};
  std::vector<std::string> lines;
  std::optional<witness::Json> index = read_index(files, lines);
  if (!index && lines.empty()) std::abort();
  // A shape that reads, with the same bytes standing in for every other file.
  files["index.json"] =
      FileEntry{FileEntry::Kind::file,
                "{\"key_id\":\"" + std::string(64, 'a') + "\",\"kind\":\"witness_export\",\"namespaces\":{},\"v\":2}"};
  files["pins"] = FileEntry{FileEntry::Kind::folder, {}};
  files["pins/a.json"] = FileEntry{FileEntry::Kind::file, bytes};
  files["folds.json"] = FileEntry{FileEntry::Kind::file, bytes};
  files["feed.json"] = FileEntry{FileEntry::Kind::file, bytes};
  check_files(files);
  expected_head(files);
  compare_earlier(files, files);
  return 0;
}
