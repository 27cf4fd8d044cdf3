#pragma once
// The refusal of an export, a packet or a stamp: one plain sentence. A value error beside the
// store's Refused rather than under it, so a caller that catches value errors catches both.
#include <stdexcept>
#include <string>

namespace seal {

class BundleRefused : public std::invalid_argument {
 public:
  explicit BundleRefused(const std::string& sentence) : std::invalid_argument(sentence) {}
};

}  // namespace seal
