/*
 * Scans the text once from left to right, moving one index past sign, digits and fraction.
 */
#include "decimal.h"

#include "cbor_reader.h"
#include "limits.h"

namespace verify {

std::string decimal_fault(const std::string& text) {
  if (text.size() > limits::kMaxDecimalChars)
    return "a decimal of " + std::to_string(text.size()) + " characters, longer than the limit of " +
           std::to_string(limits::kMaxDecimalChars);
  const auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const std::size_t integer = i;
  while (digit(i)) ++i;
  bool ok = i > integer;
  if (ok && i < text.size() && text[i] == '.') {
    // For "1." the index stays at 2, equal to fraction, so a point without digits after it is
    // refused.
    const std::size_t fraction = ++i;
    while (digit(i)) ++i;
    ok = i > fraction;
  }
  // "1.5x" stops at 3 of 4.
  if (ok && i == text.size()) return "";
  return "not a decimal: " + quoted(text);
}

}  // namespace verify
