// Decimals of the certificate: text strings -?[0-9]+(\.[0-9]+)? of at most
// limits::kMaxDecimalChars characters, each read as the exact rational it writes.
#pragma once

#include <string>

namespace verify {

// Empty when `text` is such a decimal, else why not. One pass over the text, no recursion.
std::string decimal_fault(const std::string& text);

}  // namespace verify
