// The words of a resource script: numbers, texts in quotes, names (also "#define"),
// single punctuation; "//" comments and blanks skipped, lines counted.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace platform::rc {

struct Token {
    enum Kind { End, Number, String, Name, Punct } kind = End;
    std::string text;
    long value = 0;
    int line = 0;
};

// A word that cannot be read, with the line it begins on.
struct LexError : std::runtime_error {
    LexError(int n, const char* what) : std::runtime_error(what), line(n) {}
    int line;
};

class Lexer {
public:
    explicit Lexer(const std::string& s) : m_s(s) {}
    Token Next();

private:
    void SkipSpace();

    const std::string& m_s;
    std::size_t m_i = 0;
    int m_line = 1;
};

}  // namespace platform::rc
