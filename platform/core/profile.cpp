#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "platform/core/profile_save.h"
#include "platform/core/profile_store.h"

namespace platform::profile {
namespace {

// Function-local, so that the application object, a global itself, may set them
// before this file's globals would be made. The program names them.
std::string& CompanyName()
{
    static std::string name;
    return name;
}
std::string& ApplicationName()
{
    static std::string name;
    return name;
}

// The changes of the live Batch, made in the file when the outermost one ends.
std::vector<Change> g_pending;
int g_batchDepth = 0;
WriteObserver g_observer = nullptr;

void Observe(const std::string& section, const std::string& key)
{
    if (g_observer)
        g_observer(section, key);
}

// A section "A\B" is the group "A/B".
std::string GroupOf(const std::string& section)
{
    std::string g = section;
    std::replace(g.begin(), g.end(), '\\', '/');
    g.erase(0, g.find_first_not_of('/'));
    g.erase(g.find_last_not_of('/') + 1);
    return g;
}

std::string KeyOf(const std::string& section, const std::string& key)
{
    std::string g = GroupOf(section);
    return g.empty() ? key : g + "/" + key;
}

Text KeyText(const std::string& key) { return NormalizedKey(FromUtf8(key)); }

void ApplyChange(const Change& c, FileKeys& keys)
{
    const Text key = KeyText(c.key);
    switch (c.kind) {
    case Change::SetString:
        keys[key] = {FileValue::String, {FromUtf8(c.text)}};
        break;
    case Change::SetInt:
        keys[key] = {FileValue::String, {FromUtf8(std::to_string(c.number))}};
        break;
    case Change::Remove: {
        // A key and everything below it, in the user's file only (what the other
        // files hold still shows through, as with QSettings).
        if (key.empty()) {
            keys.clear();
            break;
        }
        const Text below = key + u'/';
        keys.erase(key);
        for (auto it = keys.lower_bound(below); it != keys.end() && it->first.compare(0, below.size(), below) == 0;)
            it = keys.erase(it);
        break;
    }
    }
}

// The files as read now, the user's file with the live Batch's changes made.
class View {
public:
    View()
    {
        for (const std::string& path : StoreFiles(CompanyName(), ApplicationName()))
            m_files.push_back(&KeysOf(path));
        if (!g_pending.empty() && !m_files.empty()) {
            m_own = *m_files.front();
            for (const Change& c : g_pending)
                ApplyChange(c, m_own);
            m_files.front() = &m_own;
        }
    }

    const FileValue* Find(const std::string& key) const
    {
        // QSettings has no value for an empty key, whatever a file holds.
        const Text k = KeyText(key);
        if (k.empty())
            return nullptr;
        for (const FileKeys* file : m_files) {
            auto it = file->find(k);
            if (it != file->end())
                return &it->second;
        }
        return nullptr;
    }

    // The names right below group, as QSettings' childGroups or childKeys give them.
    std::vector<std::string> Children(const std::string& group, bool groups) const
    {
        Text prefix = KeyText(group);
        if (!prefix.empty())
            prefix += u'/';
        std::vector<Text> names;
        for (const FileKeys* file : m_files) {
            for (auto it = file->lower_bound(prefix); it != file->end() && it->first.compare(0, prefix.size(), prefix) == 0;
                 ++it) {
                Text rest = it->first.substr(prefix.size());
                std::size_t slash = rest.find(u'/');
                if (groups && slash != Text::npos)
                    names.push_back(rest.substr(0, slash));
                else if (!groups && slash == Text::npos)
                    names.push_back(rest);
            }
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::vector<std::string> out;
        for (const Text& name : names)
            out.push_back(ToUtf8(name));
        return out;
    }

private:
    std::vector<const FileKeys*> m_files;
    FileKeys m_own;
};

// Strings whose write failed, by key, for the rest of the run.
std::map<std::string, std::string>& Unsaved()
{
    static std::map<std::string, std::string> values;
    return values;
}

// Made now, or with the live Batch.
bool Write(Change change)
{
    if (g_batchDepth > 0) {
        g_pending.push_back(std::move(change));
        return true;
    }
    return Save(CompanyName(), ApplicationName(), StorePath(), {std::move(change)});
}

}  // namespace

void SetCompany(const std::string& company) { CompanyName() = company; }
void SetApplication(const std::string& application) { ApplicationName() = application; }
std::string Company() { return CompanyName(); }
std::string Application() { return ApplicationName(); }

std::string GetString(const std::string& section, const std::string& key, const std::string& def)
{
    const std::string k = KeyOf(section, key);
    View view;
    const FileValue* v = view.Find(k);
    if (!v || v->kind == FileValue::Invalid) {
        auto unsaved = Unsaved().find(k);
        return unsaved != Unsaved().end() ? unsaved->second : def;
    }
    // A hand-written value with an unquoted comma reads back as a list, joined.
    return StringOf(*v);
}

int GetInt(const std::string& section, const std::string& key, int def)
{
    View view;
    const FileValue* v = view.Find(KeyOf(section, key));
    if (!v || v->kind == FileValue::Invalid)
        return def;
    // Trimmed, read as a 64-bit number, then as 32 bits, so 0xFFFFFFFF's 4294967295 comes back as -1.
    Text t = FromUtf8(NumberTextOf(*v));
    auto space = [](char16_t c) {
        return (c >= 9 && c <= 13) || c == ' ' || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
               c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
    };
    std::size_t b = 0, e = t.size();
    while (b < e && space(t[b]))
        ++b;
    while (e > b && space(t[e - 1]))
        --e;
    // Qt reads the number up to a NUL.
    e = std::min(e, t.find(u'\0', b));
    std::string digits;
    for (std::size_t i = b; i < e; ++i) {
        if (t[i] > 0x7F)
            return def;
        digits += static_cast<char>(t[i]);
    }
    if (digits.empty() || digits.find_first_not_of("+-0123456789") != std::string::npos ||
        digits.find_first_of("+-", 1) != std::string::npos || digits.find_first_of("0123456789") == std::string::npos)
        return def;
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(digits.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0')
        return def;
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(n)));
}

bool WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    Observe(section, key);
    const std::string k = KeyOf(section, key);
    bool ok = Write({Change::SetString, k, value, 0});
    // Written at once: an answer the file would not take (the Post Server's) still
    // serves this run.
    if (g_batchDepth == 0) {
        if (ok)
            Unsaved().erase(k);
        else
            Unsaved()[k] = value;
    }
    return ok;
}

bool WriteInt(const std::string& section, const std::string& key, int value)
{
    Observe(section, key);
    return Write({Change::SetInt, KeyOf(section, key), {}, value});
}

Batch::Batch() { ++g_batchDepth; }

Batch::~Batch()
{
    if (--g_batchDepth == 0) {
        std::vector<Change> changes;
        changes.swap(g_pending);
        if (!changes.empty())
            Save(CompanyName(), ApplicationName(), StorePath(), changes);
    }
}

void SetWriteObserverForTesting(WriteObserver observer) { g_observer = observer; }

std::string StorePath() { return StoreFiles(CompanyName(), ApplicationName()).front(); }

bool KeyExists(const std::string& path)
{
    if (GroupOf(path).empty())
        return true;
    View view;
    return !view.Children(GroupOf(path), false).empty() || !view.Children(GroupOf(path), true).empty();
}

std::vector<std::string> SubKeys(const std::string& path) { return View().Children(GroupOf(path), true); }

std::vector<std::string> Values(const std::string& path) { return View().Children(GroupOf(path), false); }

bool RemoveKey(const std::string& path)
{
    const std::string group = GroupOf(path);
    if (!View().Children(group, true).empty())
        return false;
    return Write({Change::Remove, group, {}, 0});
}

bool RemoveValue(const std::string& path, const std::string& name)
{
    const std::string k = KeyOf(path, name);
    if (!View().Find(k))
        return false;
    return Write({Change::Remove, k, {}, 0});
}

}  // namespace platform::profile