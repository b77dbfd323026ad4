/*
 * Turns a composer's fields into bytes and back, and keeps those bytes in a file that one composer
 * owns at a time. CDraft is the ordered list of fields; CDraftFile names the file, holds its lock
 * and writes what CDraft::Serialize gives. The lock decides ownership: Save takes it before the
 * first write, Keep gives it up with the file left behind, and TakeKept reads only files whose
 * lock it could take.
 */
#include "compose/draft.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <unistd.h>

namespace {

constexpr const char* kMagic = "Wendlow draft 1\n";
// TakeKept cuts 6 characters, this suffix's length, off a file name to get the id, so the two must
// change together.
constexpr const char* kDraft = ".draft";
constexpr const char* kLock = ".lock";

std::string DraftFolder(CFileException* pError = nullptr) { return platform::state::Folder("drafts", pError); }

// Unique among the composers of every process: the time, the process, a count.
std::string NewId()
{
    static std::atomic<unsigned> count{0};
    return std::to_string(std::time(nullptr)) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

}  // namespace

std::string CDraft::Get(const std::string& name) const
{
    for (const auto& [n, v] : m_fields)
        if (n == name)
            return v;
    return {};
}

std::vector<std::string> CDraft::GetAll(const std::string& name) const
{
    std::vector<std::string> values;
    for (const auto& [n, v] : m_fields)
        if (n == name)
            values.push_back(v);
    return values;
}

void CDraft::Set(const std::string& name, const std::string& value)
{
    // The first match keeps its place and later ones go: with A=1, B=2, A=3, setting A to 9 leaves
    // A=9, B=2.
    auto it = std::find_if(m_fields.begin(), m_fields.end(), [&](const auto& f) { return f.first == name; });
    if (it == m_fields.end()) {
        m_fields.emplace_back(name, value);
        return;
    }
    it->second = value;
    m_fields.erase(std::remove_if(std::next(it), m_fields.end(), [&](const auto& f) { return f.first == name; }),
                   m_fields.end());
}

void CDraft::Add(const std::string& name, const std::string& value) { m_fields.emplace_back(name, value); }

std::string CDraft::Serialize() const
{
    std::string out = kMagic;
    for (const auto& [name, value] : m_fields) {
        // The length in front lets a value hold line ends of its own: a Subject of "Hi" becomes
        // "Subject 2", a line end, "Hi", a line end.
        out += name + " " + std::to_string(value.size()) + "\n";
        out += value;
        out += "\n";
    }
    return out;
}

BOOL CDraft::Parse(const std::string& bytes)
{
    m_fields.clear();
    std::string magic = kMagic;
    if (bytes.compare(0, magic.size(), magic) != 0)
        return FALSE;
    std::size_t pos = magic.size();
    // Collected apart and moved in at the end, so a failure midway leaves no half-read fields.
    std::vector<std::pair<std::string, std::string>> fields;
    while (pos < bytes.size()) {
        std::size_t eol = bytes.find('\n', pos);
        std::size_t blank = bytes.find(' ', pos);
        if (eol == std::string::npos || blank == std::string::npos || blank > eol || blank == pos)
            return FALSE;
        std::string name = bytes.substr(pos, blank - pos);
        std::string length = bytes.substr(blank + 1, eol - blank - 1);
        // With twelve digits at most, std::stoull cannot overflow and throw, nor can n + 1 wrap
        // below.
        if (length.empty() || length.size() > 12 || length.find_first_not_of("0123456789") != std::string::npos)
            return FALSE;
        std::size_t n = std::stoull(length);
        pos = eol + 1;
        // The value and its line end must both be there: a length of 2 needs 3 more bytes. Testing
        // the size first keeps the index in range.
        if (bytes.size() - pos < n + 1 || bytes[pos + n] != '\n')
            return FALSE;
        fields.emplace_back(std::move(name), bytes.substr(pos, n));
        pos += n + 1;
    }
    m_fields = std::move(fields);
    return TRUE;
}

std::string CDraftFile::Path(const char* suffix) const { return DraftFolder() + "/" + m_id + suffix; }

BOOL CDraftFile::Save(const CDraft& draft, CFileException* pError)
{
    std::string folder = DraftFolder(pError);
    if (folder.empty())
        return FALSE;
    if (m_id.empty() || !m_lock.IsLocked()) {
        std::string id = m_id.empty() ? NewId() : m_id;
        // A new id is stored only once its lock is held, so after a refusal the next save tries
        // another name.
        if (!m_lock.TryLock(folder + "/" + id + kLock))
            return FALSE;
        m_id = id;
    }
    return platform::state::WriteFileAtomically(folder, m_id + kDraft, draft.Serialize(), pError);
}

void CDraftFile::Remove()
{
    if (m_id.empty())
        return;
    // Both files go while the lock is still held, and the id goes last, since Path needs it. The
    // next Save then picks a new name.
    platform::state::RemoveFile(Path(kDraft));
    platform::state::RemoveFile(Path(kLock));
    m_lock.Unlock();
    m_id.clear();
}

void CDraftFile::Keep()
{
    m_lock.Unlock();
    m_id.clear();
}

long long CDraftFile::SavedAt() const { return m_id.empty() ? -1 : platform::state::ModifiedTime(Path(kDraft)); }

BOOL CDraftFile::TakeKept(CDraftFile& file, CDraft& draft)
{
    std::string folder = DraftFolder();
    if (folder.empty())
        return FALSE;
    std::vector<std::pair<long long, std::string>> kept;
    for (const std::string& name : platform::state::NamesIn(folder, kDraft))
        kept.emplace_back(platform::state::ModifiedTime(folder + "/" + name), name.substr(0, name.size() - 6));
    std::sort(kept.begin(), kept.end(), std::greater<>());
    for (const auto& [time, id] : kept) {
        if (id == file.m_id)
            continue;
        platform::state::CFileLock lock;
        if (!lock.TryLock(folder + "/" + id + kLock))
            continue;  // its composer is open
        std::string bytes;
        CDraft read;
        if (!platform::state::ReadWholeFile(folder + "/" + id + kDraft, bytes) || !read.Parse(bytes))
            continue;  // gone meanwhile, or not ours
        // The caller's file and draft are touched only here, so FALSE leaves both as they were.
        file.m_lock = std::move(lock);
        file.m_id = id;
        draft = std::move(read);
        return TRUE;
    }
    return FALSE;
}
