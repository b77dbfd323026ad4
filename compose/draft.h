// What a composer holds, kept in the state folder's drafts/ so that a close, a crash
// or a logout loses nothing: each open composer writes its own draft a moment after
// a change, and the next composer offers the drafts of composers that have gone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/state_files.h"

// The composer's fields by name ("To", "Address", "Subject", "Body", ...). A name
// may come more than once (one attachment each); names this version does not know
// are kept as they were read.
class CDraft {
public:
    std::vector<std::pair<std::string, std::string>> m_fields;

    std::string Get(const std::string& name) const;
    std::vector<std::string> GetAll(const std::string& name) const;
    // Replaces every field of the name by one with this value.
    void Set(const std::string& name, const std::string& value);
    void Add(const std::string& name, const std::string& value);

    // The file's form: a first line naming it, then for each field a line with its
    // name and its length in bytes, the bytes, and a line end.
    std::string Serialize() const;
    // FALSE for anything not whole in that form; the draft is then left empty.
    BOOL Parse(const std::string& bytes);
};

// One composer's draft file, drafts/<id>.draft, with its lock <id>.lock held while
// the composer is open.
class CDraftFile {
public:
    CDraftFile() = default;
    CDraftFile(CDraftFile&&) = default;
    CDraftFile& operator=(CDraftFile&&) = default;

    // The first save names the draft and takes its lock.
    BOOL Save(const CDraft& draft, CFileException* pError = nullptr);
    // The file and its lock go (after a send, or an empty composer's close).
    void Remove();
    // Lets go of the lock and keeps the file, for the next composer to offer.
    void Keep();
    BOOL IsHeld() const { return m_lock.IsLocked(); }
    const std::string& Id() const { return m_id; }
    // Seconds since the epoch of its last save; -1 without a file.
    long long SavedAt() const;

    // The newest draft no open composer holds, locked for the caller while it is
    // offered; FALSE when there is none. A file that cannot be read whole is passed
    // over and left where it is.
    static BOOL TakeKept(CDraftFile& file, CDraft& draft);

private:
    std::string Path(const char* suffix) const;
    std::string m_id;
    platform::state::CFileLock m_lock;
};
