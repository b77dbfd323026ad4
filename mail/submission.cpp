/*
 * Holds a body in memory, scanned whole on construction and then handed out through Next, and
 * fills a submission's addresses, each passed through the same trimming.
 */
#include "mail/submission.h"

#include <utility>

namespace {

class CTextBody : public BodySource {
public:
    explicit CTextBody(std::string text) : m_text(std::move(text))
    {
        m_scan.Feed(m_text.data(), m_text.size());
        m_scan.Finish();
    }
    Read Next(std::string& piece) override
    {
        // One piece, handed over once: a second send asks anew.
        piece = m_bGiven ? std::string() : m_text;
        // The flag flips on each call: false to true gives the text with MORE, true to false gives
        // nothing with END, which leaves the source ready to be read again.
        m_bGiven = !m_bGiven;
        return m_bGiven ? Read::MORE : Read::END;
    }
    const CBodyScanner* Scan() const override { return &m_scan; }
    unsigned long long Size() const override { return m_text.size(); }

private:
    std::string m_text;
    CBodyScanner m_scan;
    bool m_bGiven = false;
};

}  // namespace

std::shared_ptr<BodySource> TextBody(std::string text) { return std::make_shared<CTextBody>(std::move(text)); }

std::string TrimAddress(const std::string& address)
{
    std::size_t b = address.find_first_not_of(" \t");
    // Empty or all blanks gives an empty address; past here a last non-blank must exist. For " a@b
    // " b is 1 and the last is 3, so 3 characters are kept.
    if (b == std::string::npos)
        return {};
    return address.substr(b, address.find_last_not_of(" \t") - b + 1);
}

void Submission::SetReturnPath(const std::string& address)
{
    returnPath = TrimAddress(address);
    // Overwrites any From set earlier, so a different one must be assigned after this call.
    fromAddress = returnPath;
}

void Submission::AddRecipient(RecipientKind kind, const std::string& address, const std::string& name)
{
    recipients.push_back(Recipient{kind, TrimAddress(address), name});
}
