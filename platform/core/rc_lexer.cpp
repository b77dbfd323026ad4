/*
 * Cuts a script's text into tokens, one per call of Next, which first skips blanks and comments
 * and then picks the kind by the next character. Position and line count move only forward, and
 * the text is held by reference, so it must outlive the lexer. Once the text is used up, each
 * further call gives an End token.
 */
#include "platform/core/rc_lexer.h"

#include <cctype>
#include <cstdlib>

namespace platform::rc {

Token Lexer::Next()
{
    SkipSpace();
    Token t;
    // Taken after the blanks and before the word, so a string that runs over several lines is
    // reported where it opens.
    t.line = m_line;
    if (m_i >= m_s.size())
        return t;
    char c = m_s[m_i];
    if (c == '"') {
        t.kind = Token::String;
        ++m_i;
        while (m_i < m_s.size()) {
            char d = m_s[m_i++];
            if (d == '"') {
                if (m_i < m_s.size() && m_s[m_i] == '"') {  // "" stands for one quote
                    t.text += '"';
                    ++m_i;
                    continue;
                }
                return t;
            }
            if (d == '\\' && m_i < m_s.size()) {
                char e = m_s[m_i++];
                t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                continue;
            }
            if (d == '\n')
                ++m_line;
            t.text += d;
        }
        throw LexError(t.line, "unterminated string");
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && m_i + 1 < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_i + 1])))) {
        t.kind = Token::Number;
        char* end = nullptr;
        // Base 0 lets the prefix decide: 0x10 gives 16, 010 gives 8; a suffix as in 16L is then
        // passed over.
        t.value = std::strtol(m_s.c_str() + m_i, &end, 0);
        m_i = static_cast<std::size_t>(end - m_s.c_str());
        while (m_i < m_s.size() && (m_s[m_i] == 'L' || m_s[m_i] == 'U'))
            ++m_i;
        return t;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#') {
        t.kind = Token::Name;
        while (m_i < m_s.size() && (std::isalnum(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '_' || m_s[m_i] == '#'))
            t.text += m_s[m_i++];
        return t;
    }
    // Any other character becomes punctuation; the caller decides whether it fits.
    t.kind = Token::Punct;
    t.text = std::string(1, c);
    ++m_i;
    return t;
}

void Lexer::SkipSpace()
{
    while (m_i < m_s.size()) {
        char c = m_s[m_i];
        if (c == '\n') {
            ++m_line;
            ++m_i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++m_i;
        } else if (c == '/' && m_i + 1 < m_s.size() && m_s[m_i + 1] == '/') {
            while (m_i < m_s.size() && m_s[m_i] != '\n')
                ++m_i;
        } else {
            break;
        }
    }
}

}  // namespace platform::rc
