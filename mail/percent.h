// Percent escapes (RFC 3986) undone, once: the mailto: links' and the sign-in's
// redirect's one rule.
#pragma once

#include <string>

// "%41" is "A"; "%2541" is "%41", never "A"; a "%" without two hex digits stays as
// it is. With bPlusIsBlank (a form's encoding) "+" is a blank, otherwise a plus.
std::string PercentDecode(const std::string& s, bool bPlusIsBlank = false);
