/*
 * Builds an engine from its root and settings, whose parts start unmade.
 */
#include "desktop/pelorin_desktop/engine/engine.h"

#include <utility>

namespace desktop {

Engine::Engine(std::filesystem::path root, EngineSettings settings) : folder_(std::move(root)), settings_(settings) {}

Engine::~Engine() = default;

}  // namespace desktop
