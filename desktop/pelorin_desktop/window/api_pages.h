#pragma once
// Each page's operations, one function per page in a file of its own, each adding its
// operations to the table one line apiece.
#include "desktop/pelorin_desktop/window/api.h"

namespace desktop::window {

void add_home_operations(OperationTable& table);
void add_tour_operations(OperationTable& table);
void add_changes_operations(OperationTable& table);
void add_timeline_operations(OperationTable& table);
void add_memory_operations(OperationTable& table);
void add_rules_operations(OperationTable& table);
void add_proof_operations(OperationTable& table);
void add_backup_operations(OperationTable& table);
void add_witness_operations(OperationTable& table);
void add_connect_operations(OperationTable& table);
void add_account_operations(OperationTable& table);
void add_settings_operations(OperationTable& table);
void add_notice_operations(OperationTable& table);
void add_tray_operations(OperationTable& table);

}  // namespace desktop::window
