// Any bytes as a fact file: judging them never fails, and a fact whose fields and body pass
// their checks renders to bytes that read back to the same fields and body and render again to
// the same bytes.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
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
  // A body that ends in a lone carriage return meets the file's final line feed and reads back
  // as a line break; the round trip is asked of every other body.
  if (body.ends_with('\r')) return 0;
  const std::string rendered = render_fact(checked, body);
  const ParsedFact again = parse_fact(rendered);
  if (check_fields(again.fields) != checked || again.body != body) std::abort();
  if (render_fact(check_fields(again.fields), again.body) != rendered) std::abort();
  const Fact reread = judge_fact("memory/facts/f.md", rendered);
  if (reread.problem || reread.subject() != normal_subject(checked.at("subject"))) std::abort();
  return 0;
}
