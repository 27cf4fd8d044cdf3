#pragma once
// Runs f and hands back the ContractError it raised, failing the test when it raised none.
#include <gtest/gtest.h>

#include "seal/contract/contract_error.h"

namespace seal::testing {

template <typename F>
ContractError refusal(F&& f) {
  try {
    f();
  } catch (const ContractError& e) {
    return e;
  }
  ADD_FAILURE() << "no ContractError";
  return ContractError("", "");
}

}  // namespace seal::testing
