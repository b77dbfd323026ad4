// Attached files: the check a front end makes before it offers one, the part's
// header, and the reading of the file while it goes out as base64.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "mail/submission.h"
#include "platform/file.h"

// Why path cannot be attached, as a line the user reads ("" when it can): it must
// name an existing, readable regular file. Its size into *pSize.
std::string AttachmentProblem(const std::string& path, unsigned long long* pSize = nullptr);

// The name the reader sees.
std::string AttachmentName(const Attachment& attachment);

// Bytes n bytes take as base64 in lines of 76 characters, each ended by CR LF.
unsigned long long Base64WireSize(unsigned long long n);

// The part's header with the empty line that ends it: the type from the shared MIME
// database, the name in RFC 2231 form for Content-Disposition and in RFC 2047 form
// for the older readers' name= of Content-Type.
std::string AttachmentPartHeader(const std::string& name, const std::string& type);

// One attachment on its way: opened and checked against the identity it had when
// the message was composed, read in pieces and handed to sink as base64 lines; the
// file must still be the same at its end. FALSE with the reason in failure.
bool SendAttachmentFile(const std::string& path, const CFileIdentity& identity,
                        const std::function<bool(const char*, std::size_t)>& sink, std::string& failure);

// Base64 in lines of 76 characters: n must be a multiple of 57 except for the last
// piece. Returns the bytes written to out, which holds Base64WireSize(n).
std::size_t EncodeBase64Lines(const unsigned char* p, std::size_t n, char* out);
