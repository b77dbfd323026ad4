// Helpers every test program shares.
#pragma once

#include <string>
#include <vector>

namespace testenv {

// The folder this test program was given as its XDG_CONFIG_HOME / HOME.
std::string ConfigHome();
std::string TempDir();

// Removes the profile file, so the next read sees an empty profile.
void ClearProfile();

// Writes a whole file (test fixtures).
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// actual equals expected, or begins with it when expected ends in "...".
bool MatchesText(const std::string& actual, const std::string& expected);
// The parts with "|" between them: a list compared as one text.
std::string Joined(const std::vector<std::string>& parts);

// While one lives, Qt messages that contain the text are allowed (and counted).
class ExpectQtMessage {
public:
    explicit ExpectQtMessage(std::string text);
    ~ExpectQtMessage();
    int Count() const;

private:
    std::string m_text;
};

}  // namespace testenv
