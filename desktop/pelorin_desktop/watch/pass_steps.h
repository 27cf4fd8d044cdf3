#pragma once
// Steps the pending step and the whole pass share.
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"

namespace desktop::pass_detail {

// The pending step into pass; the first seal-log failure it met goes to log_failure.
void settle_into(Engine& engine, SealPass& pass, std::optional<std::string>& log_failure);

// Whether sealed/ is a folder (never through a link).
bool sealed_folder_there(Engine& engine);

// Keeps the first failure of the seal log.
void note_log_failure(std::optional<std::string>& first, const std::optional<std::string>& failure);

// A log failure becomes the pass's blocked when nothing else stopped it.
void block_on_log(SealPass& pass, const std::optional<std::string>& log_failure);

}  // namespace desktop::pass_detail
