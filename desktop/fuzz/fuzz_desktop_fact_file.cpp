// Any bytes as a fact file: judging them never fails, and a fact whose fields and body pass
// their checks renders to bytes that read back to the same fields and body and render again to
// the same bytes. The same bytes as a fact's text for a write read back as they were checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/memory/fact_file.h"
#include "desktop/pelorin_desktop/memory/fact_read.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"

using namespace desktop::memory;

namespace {

// The bytes given as a fact's text, as a write takes them: what is checked is what the file reads
// back.
void body_round_trip(const std::string& bytes) {
  std::string body;
  try {
    body = check_body(bytes);
  } catch (const Refused&) {
    return;
  }
  const Fields fields = check_fields({{"type", "project"},
                                      {"date", "2024-02-29"},
                                      {"rank", "5"},
                                      {"source", "x"},
                                      {"subject", "S"},
                                      {"status", "live"}});
  if (parse_fact(render_fact(fields, body)).body != body) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  body_round_trip(bytes);
  const Fact fact = judge_fact("memory/facts/f.md", bytes);
  if (fact.problem && fact.problem->empty()) std::abort();
  if (!fact.problem && !fact.fields) std::abort();
  fact.status();
  fact.subject();
  if (!fact.fields) return 0;
  Fields checked;
  std::string body;
  try {
    checked = check_fields(*fact.fields);
    body = check_body(fact.body);
  } catch (const Refused&) {
    return 0;
  }
  const std::string rendered = render_fact(checked, body);
  const ParsedFact again = parse_fact(rendered);
  if (check_fields(again.fields) != checked || again.body != body || check_body(again.body) != body) std::abort();
  if (render_fact(check_fields(again.fields), again.body) != rendered) std::abort();
  const Fact reread = judge_fact("memory/facts/f.md", rendered);
  if (reread.problem || reread.subject() != normal_subject(checked.at("subject"))) std::abort();
  return 0;
}
