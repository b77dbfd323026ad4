#include "platform/registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/profile.h"

// A handle. The root's is a bare one, a constant valid at any time (even while
// globals are still being made); an opened key carries its path.
struct HKEY__ {};

namespace {

struct OpenKey : HKEY__ {
    std::string path;  // below HKEY_CURRENT_USER, components joined by "\"
};

constinit HKEY__ g_currentUser;

std::map<HKEY, std::unique_ptr<OpenKey>>& OpenKeys()
{
    static std::map<HKEY, std::unique_ptr<OpenKey>> keys;
    return keys;
}

// The store forgets a key once it holds nothing; in the registry an emptied key
// stays until it is deleted. Keys opened in this process are remembered so that
// emptying one (deleting its last subkey or value) does not make it vanish.
std::set<std::string>& KnownKeys()
{
    static std::set<std::string> known;
    return known;
}

std::vector<std::string> Split(const std::string& path)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

std::string Join(const std::vector<std::string>& parts, std::size_t from)
{
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (!out.empty())
            out += '\\';
        out += parts[i];
    }
    return out;
}

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

enum class Place { Outside, Above, Inside };

// Where a key lies relative to the profile's root; for Inside, rel is its path in
// the store, for Above the name of its only subkey on the way to the root.
Place Locate(const std::string& path, std::string& rel)
{
    const std::vector<std::string> root = {"Software", platform::profile::Company(), platform::profile::Application()};
    std::vector<std::string> parts = Split(path);
    std::size_t n = std::min(parts.size(), root.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!SameName(parts[i], root[i]))
            return Place::Outside;
    if (parts.size() < root.size()) {
        rel = root[parts.size()];
        return Place::Above;
    }
    rel = Join(parts, root.size());
    return Place::Inside;
}

bool Exists(const std::string& rel)
{
    return rel.empty() || KnownKeys().count(rel) || platform::profile::KeyExists(rel);
}

const OpenKey* Valid(HKEY h)
{
    static const OpenKey root;
    if (h == &g_currentUser)
        return &root;
    auto it = OpenKeys().find(h);
    return it == OpenKeys().end() ? nullptr : it->second.get();
}

std::string Child(const OpenKey* parent, const char* sub)
{
    std::string s = sub ? sub : "";
    if (parent->path.empty())
        return s;
    return s.empty() ? parent->path : parent->path + '\\' + s;
}

// The subkeys of an open key, or false when it no longer exists.
bool SubKeysOf(const OpenKey* key, std::vector<std::string>& names)
{
    std::string rel;
    switch (Locate(key->path, rel)) {
    case Place::Above:
        names = {rel};
        return true;
    case Place::Inside:
        if (!Exists(rel))
            return false;
        names = platform::profile::SubKeys(rel);
        return true;
    case Place::Outside:
        break;
    }
    return false;
}

// The names of an open key's subkeys, or why there are none to give.
LONG SubKeyNames(HKEY hKey, std::vector<std::string>& names)
{
    const OpenKey* key = Valid(hKey);
    if (!key)
        return ERROR_INVALID_HANDLE;
    return SubKeysOf(key, names) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

}  // namespace

HKEY const HKEY_CURRENT_USER = &g_currentUser;

LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD, REGSAM, HKEY* phkResult)
{
    const OpenKey* parent = Valid(hKey);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    std::string path = Child(parent, lpSubKey);
    std::string rel;
    Place place = Locate(path, rel);
    if (place == Place::Outside || (place == Place::Inside && !Exists(rel)))
        return ERROR_FILE_NOT_FOUND;
    if (place == Place::Inside && !rel.empty())
        KnownKeys().insert(rel);
    auto key = std::make_unique<OpenKey>();
    key->path = path;
    HKEY h = key.get();
    OpenKeys().emplace(h, std::move(key));
    *phkResult = h;
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKey(HKEY hKey, DWORD* lpcSubKeys, DWORD* lpcbMaxSubKeyLen)
{
    std::vector<std::string> names;
    if (LONG r = SubKeyNames(hKey, names); r != ERROR_SUCCESS)
        return r;
    std::size_t longest = 0;
    for (const auto& n : names)
        longest = std::max(longest, n.size());
    if (lpcSubKeys)
        *lpcSubKeys = static_cast<DWORD>(names.size());
    if (lpcbMaxSubKeyLen)
        *lpcbMaxSubKeyLen = static_cast<DWORD>(longest);
    return ERROR_SUCCESS;
}

LONG RegEnumKey(HKEY hKey, DWORD dwIndex, char* lpName, DWORD cchName)
{
    std::vector<std::string> names;
    if (LONG r = SubKeyNames(hKey, names); r != ERROR_SUCCESS)
        return r;
    if (dwIndex >= names.size())
        return ERROR_NO_MORE_ITEMS;
    const std::string& name = names[dwIndex];
    if (!lpName || name.size() + 1 > cchName)
        return ERROR_MORE_DATA;
    std::memcpy(lpName, name.c_str(), name.size() + 1);
    return ERROR_SUCCESS;
}

LONG RegDeleteKey(HKEY hKey, const char* lpSubKey)
{
    const OpenKey* parent = Valid(hKey);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    if (!lpSubKey || !*lpSubKey)
        return ERROR_ACCESS_DENIED;
    std::string rel;
    Place place = Locate(Child(parent, lpSubKey), rel);
    if (place == Place::Outside)
        return ERROR_FILE_NOT_FOUND;
    if (place == Place::Above || rel.empty())
        return ERROR_ACCESS_DENIED;
    if (!Exists(rel))
        return ERROR_FILE_NOT_FOUND;
    if (!platform::profile::SubKeys(rel).empty())
        return ERROR_ACCESS_DENIED;
    if (platform::profile::KeyExists(rel) && !platform::profile::RemoveKey(rel))
        return ERROR_ACCESS_DENIED;
    // Whatever was remembered below it went with it.
    for (auto it = KnownKeys().lower_bound(rel); it != KnownKeys().end() && it->compare(0, rel.size(), rel) == 0;) {
        if (it->size() == rel.size() || (*it)[rel.size()] == '\\')
            it = KnownKeys().erase(it);
        else
            ++it;
    }
    return ERROR_SUCCESS;
}

LONG RegDeleteValue(HKEY hKey, const char* lpValueName)
{
    const OpenKey* key = Valid(hKey);
    if (!key)
        return ERROR_INVALID_HANDLE;
    std::string rel;
    if (Locate(key->path, rel) != Place::Inside)
        return ERROR_FILE_NOT_FOUND;
    if (!lpValueName || !*lpValueName || !platform::profile::RemoveValue(rel, lpValueName))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey)
{
    if (hKey == &g_currentUser)
        return ERROR_SUCCESS;
    return OpenKeys().erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace platform {
std::size_t OpenRegistryKeyCount() { return OpenKeys().size(); }
}  // namespace platform
