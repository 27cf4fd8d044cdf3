/*
 * Reads and writes the sealed file that says where the account service is. service_addresses()
 * goes step by step: is there a file, did the person seal it, can it be read, does it parse. Each
 * failed step ends in a reason instead of addresses. save_service_addresses() writes the form that
 * addresses_in() accepts and seals it in the person's name.
 */
#include "desktop/pelorin_desktop/account/service_settings.h"

#include <exception>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::account {

// Strict on purpose of the format: one unknown member or a value of the wrong type refuses the
// whole file, so {"v": 1, "x": 2} gives no addresses at all.
ServiceAddresses addresses_in(std::string_view bytes) {
  nlohmann::json parsed;
  try {
    parsed = strict_json(bytes);
  } catch (const Error&) {
    refuse(std::string(SERVICE_NOT_OURS));
  }
  if (!parsed.is_object()) refuse(std::string(SERVICE_NOT_OURS));
  ServiceAddresses found;
  bool versioned = false;
  for (const auto& [name, value] : parsed.items()) {
    // A "v" of 2, 1.0 or "1" fails this test and falls through to the refusal in the last branch.
    if (name == "v" && value.is_number_integer() && value.get<std::int64_t>() == 1) {
      versioned = true;
    } else if (name == "account_service_url" && value.is_string()) {
      found.service_url = value.get<std::string>();
    } else if (name == "account_link_base" && value.is_string()) {
      found.link_base = value.get<std::string>();
    } else {
      refuse(std::string(SERVICE_NOT_OURS));
    }
  }
  // Catches an object without "v", such as {}, which passes through the loop without a refusal.
  if (!versioned) refuse(std::string(SERVICE_NOT_OURS));
  return found;
}

ServiceAddresses service_addresses(Engine& engine) {
  std::string bytes;
  std::string why;
  try {
    // Anything but a regular file counts as no file, and this answer comes before the seal is
    // looked at, so a missing file is not reported as changed.
    if (!is_regular(engine.root() / SERVICE_FILE)) return {};
  } catch (...) {
    caught_expected();
    return {std::nullopt, std::nullopt, std::string(SERVICE_UNREADABLE)};
  }
  const auto not_believed = [](std::string_view reason) {
    return ServiceAddresses{std::nullopt, std::nullopt, std::string(reason)};
  };
  // The seal is judged before the content is parsed, so an unapproved edit is reported as such
  // even when its JSON is broken.
  switch (pins::sealed_by_person(engine, SERVICE_FILE)) {
    case pins::SealedTrust::trusted:
      break;
    case pins::SealedTrust::unreadable:
      return not_believed(SERVICE_UNREADABLE);
    case pins::SealedTrust::changed:
      return not_believed(SERVICE_CHANGED);
    case pins::SealedTrust::not_yours:
      return not_believed(SERVICE_NOT_YOURS);
  }
  if (read_plain(engine, engine.root() / SERVICE_FILE, STATE_FILE_MAX, bytes, why) != PlainRead::read) {
    return not_believed(SERVICE_UNREADABLE);
  }
  try {
    return addresses_in(bytes);
  } catch (const Error& e) {
    // The refusal's sentence becomes the reason, so a badly formed file does not raise an error to
    // the caller.
    return not_believed(e.what());
  }
}

std::string service_bytes(const std::optional<std::string>& service_url, const std::optional<std::string>& link_base) {
  nlohmann::json object{{"v", 1}};
  // An absent address is left out rather than written as null, which addresses_in() would refuse.
  if (service_url) object["account_service_url"] = *service_url;
  if (link_base) object["account_link_base"] = *link_base;
  return dump_json(object, SORTED_LINE) + "\n";
}

void save_service_addresses(Engine& engine, const std::optional<std::string>& service_url,
                            const std::optional<std::string>& link_base) {
  // Replaces the whole file: an address passed as none is dropped, not kept from before, so a
  // caller changing one must pass both.
  seal_now(engine, std::string(SERVICE_FILE), service_bytes(service_url, link_base), std::string(BY_PERSON),
           {{"note", SERVICE_NOTE}});
}

}  // namespace desktop::account
