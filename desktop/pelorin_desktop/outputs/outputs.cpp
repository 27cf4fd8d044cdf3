/*
 * Sets up the outputs' shared state and holds the small reads they lean on, turning expected
 * failures into plain values: a reason in left_out, or an empty picture address.
 */
#include "desktop/pelorin_desktop/outputs/outputs.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/own_files/output_names.h"
#include "desktop/pelorin_desktop/pdf/pdf_file.h"
#include "desktop/pelorin_desktop/theme/font_rules.h"

namespace desktop::outputs {

Outputs::Outputs(Engine& engine, OutputSettings settings) : engine_(engine), settings_(std::move(settings)) {
  // proof_stamp dereferences the clock, so a null one is filled in here.
  if (settings_.clock == nullptr) settings_.clock = &system_clock();
}

KeptReceipts Outputs::kept() const {
  // With no reader left_out is empty too, so callers treat it as no witness rather than as a
  // problem.
  if (!settings_.kept) return {};
  try {
    return settings_.kept(engine_);
  } catch (...) {
    const std::exception& e = caught_expected();
    return KeptReceipts{.left_out = std::string("the kept receipts could not be read: ") + e.what()};
  }
}

std::string Outputs::proof_stamp() const { return desktop::proof_stamp(settings_.clock->now()); }

std::string Outputs::stamp_seal_image() const {
  try {
    return "data:image/png;base64," + base64(pdf::seal_png(settings_.assets));
  } catch (...) {
    caught_expected();
    return "";
  }
}

}  // namespace desktop::outputs
