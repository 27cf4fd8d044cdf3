// The page reaches exactly the bridge's operations listed here, compared both ways: each listed
// name is in the table, and the table holds no name besides them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "desktop/pelorin_desktop/window/api.h"

namespace desktop::testing {
namespace {

// Every operation the page may call, by name.
const std::set<std::string> OPERATIONS = {
    // Handed to the controller's operation of the same name.
    "timeline", "memory", "outside_clears", "add_rule", "try_rule", "correct_fact", "remove_fact", "confirm_fact",
    "drop_fact", "decline_fact", "seen_kept_working", "session_ended", "change", "strip", "agent_checks", "day",
    "accept_updates", "pin_now", "witness_info", "save_witness", "witness_switch", "witness_copy_saved",
    "open_key_folder", "make_witness_key", "connect_info", "repair_trace", "backup_info", "back_up_now",
    "suggested_backup_folder", "restore_preview", "rollback_versions", "start_again",
    // Handed to the controller under another name.
    "setup", "rules", "resume", "disconnect",
    // The first-run tour.
    "tour_go", "tour_build", "tour_checklist", "tour_practice", "tour_change", "tour_approve", "tour_finish",
    "tour_shown", "tour_replay",
    // The account page.
    "account_info", "account_sign_in", "account_code", "account_switch_code", "account_cancel", "account_sign_out",
    "account_pack_key", "account_remove_pack_key", "account_pins", "account_create",
    // With decisions of the bridge's own.
    "page_ready", "page_retry", "status", "approve", "connect", "account_available", "account_add_pack_key",
    "make_proof", "make_packet", "make_stamp", "stamp_pdf", "door_info", "door_connect", "door_undo", "tour",
    "tour_end_replay", "set_backup_limit", "pick_folder", "set_backup_folder", "restore", "rollback", "tray_icon",
    "theme", "set_theme", "all_clear", "set_all_clear", "old_versions", "set_old_versions", "start_at_sign_in",
    "set_start_at_sign_in", "open_license", "open_contact", "copy_support_report", "wake"};

// The page can reach every listed operation and nothing else.
TEST(BridgeOperations, ThePageReachesExactlyTheListedOperations) {
  ASSERT_EQ(OPERATIONS.size(), 89u);
  const window::OperationTable table = window::all_operations();
  std::string missing;
  for (const std::string& name : OPERATIONS) {
    if (table.find(name) == nullptr) missing += " " + name;
  }
  EXPECT_EQ(missing, "") << "listed but not reachable";
  // With every listed name found, a table of the list's size holds nothing else.
  EXPECT_EQ(table.size(), OPERATIONS.size()) << "the number of reachable operations";
}

// What is reachable already is never a name off the list.
TEST(BridgeOperations, EveryNameInTheTableIsListed) {
  const window::OperationTable table = window::all_operations();
  std::size_t listed = 0;
  for (const std::string& name : OPERATIONS) {
    if (table.find(name) != nullptr) ++listed;
  }
  EXPECT_EQ(listed, table.size());
}

}  // namespace
}  // namespace desktop::testing
