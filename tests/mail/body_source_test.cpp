// The body file's first read, scanned in stretches by several threads at once: it must
// find what one scan over the whole body finds, wherever the stretches meet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "mail/body_source.h"
#include "tests/support/test_env.h"

namespace {

class BodyFileStretches : public ::testing::Test {
protected:
    void TearDown() override { CBodyFileSource::s_nStretchesForTesting = 0; }
};

TEST_F(BodyFileStretches, FindWhatOneScanFinds)
{
    std::string utf8Lines, shortLines;
    for (int i = 0; i < 30; ++i) {
        utf8Lines += "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac\xf0\x9f\x98\x80" + std::string(i % 3 == 0 ? "\r\n" : i % 3 ? "\n" : "\r");
        shortLines += "line " + std::to_string(i) + "\n";
    }
    const std::string x998(998, 'x');
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"UTF-8 and every kind of line end", utf8Lines},
        {"one line of 999 among short ones", shortLines + x998 + "x\n" + shortLines},
        {"lines of exactly 998", x998 + "\r\n" + x998 + "\n" + x998 + "\r" + x998 + "\n"},
        {"a Latin-1 byte", shortLines + "caf\xe9\n" + shortLines},
        {"a character cut by a line end", shortLines + "\xc3\n\xa9" + shortLines},
        {"a character cut short at the end", shortLines + "\xe2\x82"},
        {"NUL", shortLines + std::string("a\0b\n", 4) + shortLines},
        {"no line end at all", std::string(2000, 'y')},
        {"old Mac line ends", std::string(500, 'z') + "\r" + std::string(499, 'z') + "\r" + std::string(999, 'z')},
        {"no line end at the end", shortLines + "last"},
        // Longer than one read of a stretch: the search for a line start and the scan
        // past the stretch's end go on over several reads.
        {"a long line over several reads", std::string(700 * 1024, 'x') + "\n" + shortLines + "\xc3\xa9\n"},
        {"many reads of short lines, a NUL near the end", [] {
             std::string s;
             while (s.size() < 1100 * 1024)
                 s += "An ordinary line of text with numbers 0123456789\n";
             return s + std::string("\0", 1) + "\n";
         }()},
    };
    const std::string appended = "\r\n\r\nRegards";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testenv::TempDir() + "/stretches.txt";
        testenv::WriteFile(path, c.body);
        CBodyScanner whole;
        whole.Feed(c.body.data(), c.body.size());
        for (unsigned n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u}) {
            SCOPED_TRACE(n);
            CBodyFileSource::s_nStretchesForTesting = n;
            CBodyFileSource source(path, appended);
            if (whole.HasNul()) {
                EXPECT_FALSE(source.Check());
                EXPECT_EQ(source.GetProblem(), CBodyFileSource::PROBLEM_NUL);
                continue;
            }
            ASSERT_TRUE(source.Check());
            CBodyScanner expected = whole;
            expected.Feed(appended.data(), appended.size());
            expected.Finish();
            const CBodyScanner& scan = source.GetScan();
            EXPECT_EQ(scan.HasEightBit(), expected.HasEightBit());
            EXPECT_EQ(scan.HasLongLine(), expected.HasLongLine());
            EXPECT_EQ(scan.IsUtf8(), expected.IsUtf8());
            EXPECT_FALSE(scan.HasNul());
            EXPECT_EQ(source.GetSize(), c.body.size() + appended.size());
            // The read for the wire starts again at the beginning.
            std::string again, piece;
            while (source.NextPiece(piece))
                again += piece;
            EXPECT_TRUE(again == c.body + appended);
        }
    }
}

TEST(BodyFileOnTheWay, AFileChangedSinceItsCheckSendsNothingTheCheckDidNotSee)
{
    // Several pieces, so that they are read ahead while the last one goes out.
    std::string text;
    while (text.size() < 3 * 1024 * 1024 + 5000)
        text += "An ordinary line of text with numbers 0123456789\n";
    const std::size_t nulAt = 2 * 1024 * 1024 + 100;
    const std::size_t cutAt = 1024 * 1024 + 77;
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;  // in place: the open file sees it
        std::string now;                                      // the bytes then, when they go out
        CBodyFileSource::Problem problem;
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, text, CBodyFileSource::PROBLEM_NONE},
        {"a NUL two MiB in",
         [&](const std::string& path) {
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(nulAt));
             f.put('\0');
         },
         "", CBodyFileSource::PROBLEM_NUL},
        {"cut short", [&](const std::string& path) { std::filesystem::resize_file(path, cutAt); }, text.substr(0, cutAt),
         CBodyFileSource::PROBLEM_NONE},
        // The header was decided on what the check saw: 8-bit text added since then
        // would go out under a 7-bit header.
        {"grown",
         [](const std::string& path) {
             std::ofstream(path, std::ios::app | std::ios::binary) << "caf\xc3\xa9 added later\n";
         },
         text, CBodyFileSource::PROBLEM_NONE},
    };
    const std::string path = testenv::TempDir() + "/changed.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::WriteFile(path, text);
        CBodyFileSource source(path, "");
        ASSERT_TRUE(source.Check());
        c.change(path);
        std::string sent, piece;
        while (source.NextPiece(piece))
            sent += piece;
        EXPECT_EQ(source.GetProblem(), c.problem);
        if (c.problem == CBodyFileSource::PROBLEM_NONE)
            EXPECT_TRUE(sent == c.now);
        else
            EXPECT_LT(sent.size(), nulAt);
    }
}

}  // namespace
