/*
 * Forwards white-space tests and trimming to the utf8 helpers, keeping no rules here.
 */
#include "formatter/text_scan.h"

#include "common/utf8.h"

namespace vantrel::text_scan {

bool is_white_space(char32_t c) { return utf8::is_white_space(c); }

std::string_view trim(std::string_view text) { return utf8::trim_white_space(text); }

}  // namespace vantrel::text_scan
