// Attached files on their way: a file that changes or goes while it is read fails
// the send; the size the SIZE check uses is the size that goes out.
#include "mail/attachment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "mail/smtp_message.h"
#include "tests/support/test_env.h"

namespace {

// The bytes are the same on every call, so a file's contents can be rebuilt for comparison. The i
// / 251 term shifts the pattern: byte 251 is 1757 + 1, cut to 0xDE. With i * 7 alone the data
// would repeat after 256 bytes.
std::string Bytes(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

TEST(Attachment, AFileChangedOrGoneWhileReadFailsTheSend)
{
    const std::string path = testenv::TempDir() + "/moving.bin";
    struct Row {
        const char* what;
        void (*change)(const std::string& path);
    } rows[] = {
        {"grown", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }},
        {"cut short", [](const std::string& p) { std::filesystem::resize_file(p, 1000); }},
        {"removed", [](const std::string& p) { std::filesystem::remove(p); }},
        {"replaced", [](const std::string& p) {
             // The new file has the same size and bytes as the old one, so only the file's
             // identity can give the swap away, not its contents.
             testenv::WriteFile(p + ".new", Bytes(1 << 20));
             std::filesystem::rename(p + ".new", p);
         }},
        {"rewritten in place", [](const std::string& p) {
             // Opening with both in and out keeps the file from being truncated, so its size stays
             // the same while byte 5 changes from 35 to 'x'.
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(5);
             f << 'x';
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from a fresh file, because the row before it left the file altered or
        // gone.
        testenv::WriteFile(path, Bytes(1 << 20));
        CFileIdentity id;
        ASSERT_TRUE(CFile::GetIdentity(path.c_str(), id));
        std::string failure;
        bool bChanged = false;
        // The change is made once, during the first piece, when the identity has been taken and
        // reading is under way. The callback accepts each piece, so a failure can only come from
        // SendAttachmentFile noticing the change.
        bool ok = SendAttachmentFile(path, id, [&](const char*, std::size_t) {
            if (!bChanged)
                row.change(path);
            bChanged = true;
            return true;
        }, failure);
        EXPECT_FALSE(ok);
        EXPECT_NE(failure.find("changed while it was sent"), std::string::npos) << failure;
    }
}

TEST(Attachment, Base64LinesAndTheirSize)
{
    // A full line of 76 characters holds 57 bytes. 56 bytes also fill one line, with padding,
    // while 58 need a second line of 4 characters. 1000 bytes make 17 full lines and one of 44,
    // with line ends 1372 in all.
    for (std::size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 114u, 1000u}) {
        SCOPED_TRACE(n);
        std::string in = Bytes(n);
        std::string out(Base64WireSize(n), '?');
        ASSERT_EQ(EncodeBase64Lines(reinterpret_cast<const unsigned char*>(in.data()), n, out.data()), out.size());
        for (std::size_t at = 0; at < out.size();) {
            std::size_t end = out.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LE(end - at, 76u);
            // Only the last line may be shorter than 76 characters, and it too ends in CR LF.
            EXPECT_TRUE(end - at == 76 || end + 2 == out.size());
            at = end + 2;
        }
    }
}

// The text's size is the estimate the single-part form has always used (its bytes
// before their line ends and escapes); what the parts add is exact.
TEST(Attachment, TheSizeCheckedIsTheSizeSent)
{
    const std::string dir = testenv::TempDir();
    testenv::WriteFile(dir + "/a.bin", Bytes(100000));
    testenv::WriteFile(dir + "/empty", "");
    auto wireOf = [](const Submission& s, MessageForm& form) {
        EXPECT_EQ(ComposeMessage(s, SmtpCapabilities{}, 0, form), nullptr);
        std::string wire = form.header;
        EXPECT_EQ(EncodeMailBody(s.body.get(), form, [&](const char* p, std::size_t n) {
            wire.append(p, n);
            return true;
        }), BodySource::Read::END);
        return wire;
    };
    for (const char* text : {"", "short\n", "caf\xc3\xa9 \xe2\x80\x94 .dot\n.line"}) {
        SCOPED_TRACE(text);
        Submission s;
        s.SetReturnPath("me@example.org");
        s.AddRecipient(RecipientKind::TO, "ann@example.org", "Ann");
        s.body = TextBody(text);
        MessageForm single;
        std::string plain = wireOf(s, single);
        s.attachments = {{dir + "/a.bin", ""}, {dir + "/empty", "Leer \xc3\xa4.txt"}};
        MessageForm form;
        std::string wire = wireOf(s, form);
        // How far the real text differs from its estimate, measured without attachments. The same
        // difference must remain once they are added, so any error in counting the parts shows up.
        // The 5 is added on both sides and cancels out.
        long long textGrowth = static_cast<long long>(plain.size() + 5) - static_cast<long long>(MailDataSize(s, single));
        EXPECT_EQ(static_cast<long long>(wire.size() + 5) - static_cast<long long>(MailDataSize(s, form)), textGrowth);
        EXPECT_EQ(wire.find("\r\n.l"), std::string::npos);
        EXPECT_NE(wire.find(text[0] == 'c' ? std::string("caf=C3=A9") : std::string(text).substr(0, 5)), std::string::npos);
    }
}

TEST(Attachment, WithoutAttachmentsTheFormIsTheSingleOne)
{
    Submission s;
    s.SetReturnPath("me@example.org");
    s.AddRecipient(RecipientKind::TO, "ann@example.org", "Ann");
    s.body = TextBody("hello\n");
    MessageForm form;
    ASSERT_EQ(ComposeMessage(s, SmtpCapabilities{}, 0, form), nullptr);
    EXPECT_TRUE(form.boundary.empty());
    EXPECT_EQ(form.header.find("MIME-Version"), std::string::npos);
    EXPECT_EQ(form.nPartsSize, 0u);
}

}  // namespace
