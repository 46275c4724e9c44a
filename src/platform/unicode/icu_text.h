#pragma once
// Code points <-> ICU strings, for the components that call ICU directly
// (case mapping, normalisation). Includes an ICU header: include it only
// from .cpp files.
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace corvanel::unicode {

icu::UnicodeString to_icu(std::u32string_view text);
std::u32string from_icu(const icu::UnicodeString& text);

}  // namespace corvanel::unicode
