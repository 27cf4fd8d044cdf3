#pragma once
// The client's commands, each returning its exit code or stopping with a refusal kind.
#include "witness/client/runner.h"

namespace witness::client {

int keygen_command(const Context& ctx);
int first_run_command(const Context& ctx);
int key_id_command(const Context& ctx);
int pin_command(const Context& ctx);
int check_receipt_command(const Context& ctx);
int check_statement_command(const Context& ctx);
int verify_command(const Context& ctx);
int receipts_command(const Context& ctx);
int usage_command(const Context& ctx);
int pins_command(const Context& ctx);

}  // namespace witness::client
