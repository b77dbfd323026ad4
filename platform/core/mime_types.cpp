/*
 * Finds the MIME type of a file by its name alone, using the globs2 files of the shared MIME
 * database. The first lookup reads these files from the data folders into one list, most important
 * folder first, and later lookups reuse it, so changes made on disk while the program runs are not
 * seen. Each lookup then tests every pattern and keeps the best match.
 */
#include "platform/mime_types.h"

#include <cstdlib>
#include <fnmatch.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace platform {
namespace {

struct Glob {
    int weight = 50;
    std::string type;
    std::string pattern;
    bool caseSensitive = false;
};

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 names stay intact.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The folders of the XDG base directory rules, most important first.
std::vector<std::string> DataFolders()
{
    std::vector<std::string> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    const char* user = std::getenv("HOME");
    if (home && *home)
        folders.push_back(home);
    else if (user && *user)
        folders.push_back(std::string(user) + "/.local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty())
            folders.push_back(dir);
    return folders;
}

// globs2's lines: "weight:type:pattern[:flags]"; a "__NOGLOBS__" line drops what
// less important folders say of that type.
std::vector<Glob> LoadGlobs()
{
    std::vector<Glob> globs;
    std::vector<std::string> cleared;
    for (const std::string& folder : DataFolders()) {
        std::ifstream in(folder + "/mime/globs2");
        std::vector<Glob> here;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> f;
            std::stringstream parts(line);
            for (std::string part; std::getline(parts, part, ':');)
                f.push_back(part);
            // A line without weight, type and pattern is passed over; the flags field may be
            // missing.
            if (f.size() < 3)
                continue;
            bool skip = false;
            for (const std::string& t : cleared)
                skip = skip || t == f[1];
            if (skip)
                continue;
            if (f[2] == "__NOGLOBS__") {
                cleared.push_back(f[1]);
                continue;
            }
            Glob g;
            g.weight = std::atoi(f[0].c_str());
            g.type = f[1];
            g.pattern = f[2];
            g.caseSensitive = f.size() > 3 && f[3].find("cs") != std::string::npos;
            here.push_back(std::move(g));
        }
        // Appending keeps the folder order, which later settles ties.
        globs.insert(globs.end(), here.begin(), here.end());
    }
    return globs;
}

}  // namespace

std::string MimeTypeForFileName(const std::string& fileName)
{
    static std::once_flag once;
    static std::vector<Glob> globs;
    std::call_once(once, [] { globs = LoadGlobs(); });
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string base = fileName.substr(fileName.find_last_of('/') + 1);
    std::string lower = Lower(base);
    // The heaviest pattern wins; among equals the longest (".tar.gz" over ".gz").
    const Glob* best = nullptr;
    for (const Glob& g : globs) {
        const std::string& name = g.caseSensitive ? base : lower;
        std::string pattern = g.caseSensitive ? g.pattern : Lower(g.pattern);
        if (fnmatch(pattern.c_str(), name.c_str(), 0) != 0)
            continue;
        // With equal weights, "a.tar.gz" matches "*.gz" (4 characters) and "*.tar.gz" (8), and the
        // longer wins. The comparisons are strict, so on a full tie the earlier entry stays, which
        // is the one from the more important folder.
        if (!best || g.weight > best->weight || (g.weight == best->weight && g.pattern.size() > best->pattern.size()))
            best = &g;
    }
    return best ? best->type : "application/octet-stream";
}

}  // namespace platform
