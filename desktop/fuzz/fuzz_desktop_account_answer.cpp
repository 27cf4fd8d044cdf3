// Any bytes as the account service's answer body, under the statuses that matter: the answer is
// reached only for a JSON object within the cap, a refusal's field and reason only come from
// such a body, and every answer has one sentence that is never empty, never an exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/account/answer_words.h"
#include "desktop/pelorin_desktop/account/service_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const int status : {200, 302, 400, 401, 404, 429, 500, 503}) {
    const desktop::account::Answer answer = desktop::account::read_answer(status, bytes, false);
    if (answer.reached() != (answer.body && answer.body->is_object())) std::abort();
    if (!answer.reached() && (!answer.field.empty() || !answer.reason.empty())) std::abort();
    for (const bool signin : {false, true}) {
      if (desktop::account::words_for(answer, signin).empty()) std::abort();
    }
  }
  if (desktop::account::read_answer(200, bytes, true).reached()) std::abort();
  return 0;
}
