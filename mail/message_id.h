// Message-ID values (RFC 5322 section 3.6.4).
#pragma once

#include <string>

// A new identifier, "<...@host>" with the brackets, unique to this host and moment.
std::string MakeMessageId();
