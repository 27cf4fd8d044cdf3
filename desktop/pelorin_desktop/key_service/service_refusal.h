#pragma once
// A request the key service will not do: the field at fault and the reply's sentence, with a
// detail for the service's own log only.
#include <string>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::keys {

class Refusal : public Error {
 public:
  Refusal(std::string field, const std::string& sentence, std::string detail = "")
      : Error(ErrorKind::refused, sentence), field_(std::move(field)), detail_(std::move(detail)) {}
  const std::string& field() const { return field_; }
  const std::string& detail() const { return detail_; }

 private:
  std::string field_;
  std::string detail_;
};

}  // namespace desktop::keys
