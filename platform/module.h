// Parts of the program that live in modules of their own, so that a start maps only
// the libraries it uses: the windowed layer, loaded once a display has opened.
// Modules lie in one folder at a fixed place relative to the program, the same in
// the build tree as once installed.
#pragma once

#include <string>

namespace platform {

// The address of the module's entry symbol (the module is loaded on the first call);
// null when the file is missing or unusable, with the reason in error.
void* LoadProgramModule(const std::string& file, const char* entry, std::string& error);

// What a module's entry returns (its table of functions), loaded at the first use
// and kept for the run; a module that would not load is not tried again. A program
// that links the module's code itself (a test) hands its table over instead. Kept in
// a function-local static, since a test hands its table over before main.
template <typename Table>
class LazyModule {
public:
    constexpr LazyModule(const char* file, const char* entry) : m_file(file), m_entry(entry) {}

    // Null goes back to the module.
    void UseLinked(Table linked) { m_linked = linked; }

    // Null when the module is missing or unusable, with the reason in error.
    Table Get(std::string& error)
    {
        if (m_linked)
            return m_linked;
        if (!m_tried) {
            m_tried = true;
            auto entry = reinterpret_cast<Table (*)()>(LoadProgramModule(m_file, m_entry, m_why));
            m_loaded = entry ? entry() : nullptr;
        }
        if (!m_loaded)
            error = m_why;
        return m_loaded;
    }

private:
    const char* m_file;
    const char* m_entry;
    Table m_linked = nullptr;
    Table m_loaded = nullptr;
    bool m_tried = false;
    std::string m_why;
};

}  // namespace platform
