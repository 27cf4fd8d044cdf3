// The update settings of pelorin-update-test, the tests' build of the program: the tests' own
// release key (made from a fixed seed by sign_statement.py; no product carries it) and the
// address of the loopback double, which takes a free port and hands its address over in
// PELORIN_TEST_UPDATE_ADDRESS. The delivered program reads no setting for either.
#include "apps/pelorin/update_settings.h"
#include "seal/platform/settings.h"

namespace update_settings {

std::string statement_address() { return seal::setting_not_empty("PELORIN_TEST_UPDATE_ADDRESS").value_or(""); }

std::string release_keys() { return "30eaf6d85c5fa75f8ec1d2bf8f8ec168c777378e2e26e6967af7ce50a66a3b17"; }

}  // namespace update_settings
