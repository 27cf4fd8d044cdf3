#pragma once
// A set-up engine folder filled for the status benchmarks: rows sealed writes of the notes
// "notes/note-{i % notes}.md", the head saved beside the store, and each note's live bytes those
// of its newest row, so every check of the folder answers green.
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/bench/bench_files.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "seal/public/seal.h"

namespace desktop_bench {

inline std::string version_bytes(int row) { return "version " + std::to_string(row) + "\n"; }

inline void fill_green_notes(desktop::Engine& engine, int rows, int notes) {
  const std::filesystem::path& root = engine.root();
  fill_store(root / "sealed", rows, notes, version_bytes);
  desktop::save_head(engine, seal::Store(root / "sealed").head());
  for (int note = 0; note < notes; ++note) {
    const std::filesystem::path live = root / ("notes/note-" + std::to_string(note) + ".md");
    std::filesystem::create_directories(live.parent_path());
    std::ofstream(live, std::ios::binary) << version_bytes(rows - notes + note);
  }
}

}  // namespace desktop_bench
