// A submission's body handed over by a function, a piece per call: for tests that
// cut a body anywhere or make it fail on the way.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "mail/submission.h"

class FunctionBody : public BodySource {
public:
    using NextPiece = std::function<Read(std::string& piece)>;
    FunctionBody(NextPiece next, std::optional<CBodyScanner> scan, unsigned long long nSize)
        : m_next(std::move(next)), m_scan(std::move(scan)), m_nSize(nSize)
    {
    }
    Read Next(std::string& piece) override { return m_next(piece); }
    const CBodyScanner* Scan() const override { return m_scan ? &*m_scan : nullptr; }
    unsigned long long Size() const override { return m_nSize; }

private:
    NextPiece m_next;
    std::optional<CBodyScanner> m_scan;
    unsigned long long m_nSize;
};

// The scan a sender makes of a whole body before its header.
inline CBodyScanner ScanOf(const std::string& body)
{
    CBodyScanner scan;
    scan.Feed(body.data(), body.size());
    scan.Finish();
    return scan;
}

inline std::shared_ptr<BodySource> PiecesBody(FunctionBody::NextPiece next, std::optional<CBodyScanner> scan = std::nullopt,
                                              unsigned long long nSize = 0)
{
    return std::make_shared<FunctionBody>(std::move(next), std::move(scan), nSize);
}
