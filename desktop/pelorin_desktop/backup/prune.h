#pragma once
// The prune at the end of every good backup: keeps the backup folder within the person's limit
// and thins old points by the plan, sets aside every manifest but the newest that the record
// does not vouch for, and seals a "prune" line saying what went. It removes only the backup
// folder's own manifests and blobs; every row of the record stays.
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::backup {

// The line the person reads, or none when nothing had to go and nothing was set aside.
// Refused (BackupError "the prune was refused: ...") with nothing moved or removed.
std::optional<std::string> prune(Engine& engine, const Settings& settings, TimePoint now);

}  // namespace desktop::backup
