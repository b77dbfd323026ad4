// The mailto links a desktop hands a mail program, and what each must give: RFC
// 6068's own examples, the exact lines xdg-email 1.1.3 and the file managers build,
// and hostile ones. Read by the parser's test and by the composer's.
#pragma once

#include <string>
#include <vector>

// Pairs links as they arrive, still percent-encoded, with the decoded fields expected from them.
// MailtoCases() builds the table on its first call and hands out the same read-only vector from
// then on. A row gives a label and the input first, then the expected values; an empty string or
// list means that nothing is expected there. Nothing is parsed here, so changing a row changes
// what is demanded of the code under test.
struct MailtoCase {
    // A label that tells the rows apart; the rows use string literals, which outlive the table, so
    // a bare pointer is enough.
    const char* what;
    // Not always a full mailto link: the Thunar row starts at "?attach=" and ends in a stray "&".
    std::string uri;
    std::vector<std::string> to, cc, bcc;
    std::string subject, body;
    std::vector<std::string> attachments;
    // Names of the query fields that set nothing, spelled and ordered as in the link, without
    // their values.
    std::vector<std::string> ignored;
};

// Being inline, the function can be included by several test sources and they still share one
// table. The reference stays valid until the program's statics are destroyed.
inline const std::vector<MailtoCase>& MailtoCases()
{
    // Rows are filled by position, so the order of MailtoCase's members must not change without
    // the rows. The literal "\x9f" "e & mehr?" is split on purpose: "e" is a hex digit and would
    // otherwise be read as part of the escape.
    static const std::vector<MailtoCase> cases = {
        // RFC 6068, section 6.1 and 6.2
        {"plain address", "mailto:chris@example.com", {"chris@example.com"}, {}, {}, "", "", {}, {}},
        {"subject", "mailto:infobot@example.com?subject=current-issue", {"infobot@example.com"}, {}, {}, "current-issue", "", {}, {}},
        {"body", "mailto:infobot@example.com?body=send%20current-issue", {"infobot@example.com"}, {}, {}, "", "send current-issue", {}, {}},
        {"body of two lines", "mailto:infobot@example.com?body=send%20current-issue%0D%0Asend%20index", {"infobot@example.com"}, {}, {}, "", "send current-issue\nsend index", {}, {}},
        {"In-Reply-To ignored", "mailto:list@example.org?In-Reply-To=%3C3469A91.D10AF4C@example.com%3E", {"list@example.org"}, {}, {}, "", "", {}, {"In-Reply-To"}},
        {"cc", "mailto:joe@example.com?cc=bob@example.com&body=hello", {"joe@example.com"}, {"bob@example.com"}, {}, "", "hello", {}, {}},
        {"decoded once", "mailto:gorby%25kremvax@example.com", {"gorby%kremvax@example.com"}, {}, {}, "", "", {}, {}},
        {"question mark in the address", "mailto:unlikely%3Faddress@example.com?blat=foop", {"unlikely?address@example.com"}, {}, {}, "", "", {}, {"blat"}},
        {"ampersand in the address", "mailto:Mike%26family@example.org", {"Mike&family@example.org"}, {}, {}, "", "", {}, {}},
        {"quoted local part", "mailto:%22not%40me%22@example.org", {"\"not@me\"@example.org"}, {}, {}, "", "", {}, {}},
        {"backslashes", "mailto:%22oh%5C%5Cno%22@example.org", {"\"oh\\\\no\"@example.org"}, {}, {}, "", "", {}, {}},
        {"to in the query", "mailto:?to=joe@example.com&cc=bob@example.com&body=hello", {"joe@example.com"}, {"bob@example.com"}, {}, "", "hello", {}, {}},
        {"comma list", "mailto:?to=addr1@an.example,addr2@an.example", {"addr1@an.example", "addr2@an.example"}, {}, {}, "", "", {}, {}},
        {"path and to together", "mailto:addr1@an.example?to=addr2@an.example", {"addr1@an.example", "addr2@an.example"}, {}, {}, "", "", {}, {}},
        {"UTF-8 subject", "mailto:user@example.org?subject=caf%C3%A9", {"user@example.org"}, {}, {}, "caf\xc3\xa9", "", {}, {}},
        {"IDN domain as typed", "mailto:user@%E2%88%9A.example.org", {"user@\xe2\x88\x9a.example.org"}, {}, {}, "", "", {}, {}},
        {"repeated cc and bcc", "mailto:a@example.org?cc=b@example.org&cc=c@example.org&bcc=d@example.org&BCC=e@example.org", {"a@example.org"}, {"b@example.org", "c@example.org"}, {"d@example.org", "e@example.org"}, "", "", {}, {}},
        {"plus is a plus", "mailto:a+tag@example.org?subject=1+1", {"a+tag@example.org"}, {}, {}, "1+1", "", {}, {}},
        // xdg-email 1.1.3, exactly as it builds them
        {"xdg-email", "mailto:b@example.org?cc=a@example.org&subject=Two%20words&body=Line%201%0D%0ALine%202&attach=/tmp/xh/file.txt", {"b@example.org"}, {"a@example.org"}, {}, "Two words", "Line 1\nLine 2", {"/tmp/xh/file.txt"}, {}},
        {"xdg-email with a name", "mailto:Ann%20Example%20%3Cann@example.org%3E?subject=Gr%C3%BC%C3%9Fe%20%26%20mehr%3F&attach=/tmp/xh/file.txt", {"Ann Example <ann@example.org>"}, {}, {}, "Gr\xc3\xbc\xc3\x9f" "e & mehr?", "", {"/tmp/xh/file.txt"}, {}},
        // the file managers' and the portal's forms
        {"Thunar", "?attach=file:///home/ann/a%20b.txt&attach=file:///home/ann/c.pdf&", {}, {}, {}, "", "", {"/home/ann/a b.txt", "/home/ann/c.pdf"}, {}},
        {"desktop portal", "mailto:ann@example.org?cc=bob@example.org&subject=Report&body=See%20attached&attachment=/home/ann/report.pdf", {"ann@example.org"}, {"bob@example.org"}, {}, "Report", "See attached", {"/home/ann/report.pdf"}, {}},
        {"KDE", "mailto:?subject=My%20Report&attach=file:///home/ann/My%2520Report.pdf&attach=file://localhost/home/ann/b.png", {}, {}, {}, "My Report", "", {"/home/ann/My Report.pdf", "/home/ann/b.png"}, {}},
        {"nautilus-sendto", "mailto:?attach=/home/ann/report.pdf&attach=/home/ann/photo.jpg", {}, {}, {}, "", "", {"/home/ann/report.pdf", "/home/ann/photo.jpg"}, {}},
        {"a comma list of files", "mailto:?attachment='file:///home/ann/a.txt,file:///home/ann/b.txt'", {}, {}, {}, "", "", {"/home/ann/a.txt", "/home/ann/b.txt"}, {}},
        // hostile links: nothing outside To, Cc, Bcc, the subject and the body
        {"From", "mailto:a@example.org?From=boss@example.org&subject=Hi", {"a@example.org"}, {}, {}, "Hi", "", {}, {"From"}},
        {"Content-Type", "mailto:a@example.org?Content-Type=text/html&Content-Transfer-Encoding=base64&body=%3Cb%3Ex%3C/b%3E", {"a@example.org"}, {}, {}, "", "<b>x</b>", {}, {"Content-Type", "Content-Transfer-Encoding"}},
        {"CR LF in the subject", "mailto:a@example.org?subject=Hi%0D%0ABcc:%20evil@example.org", {"a@example.org"}, {}, {}, "Hi Bcc: evil@example.org", "", {}, {}},
        {"CR LF in an address", "mailto:a@example.org%0D%0ARCPT%20TO:%3Cevil@example.org%3E", {"a@example.org RCPT TO:<evil@example.org>"}, {}, {}, "", "", {}, {}},
        {"a NUL in the body", "mailto:a@example.org?body=x%00y", {"a@example.org"}, {}, {}, "", "xy", {}, {}},
        {"attach /etc/shadow", "mailto:a@example.org?attach=/etc/shadow", {"a@example.org"}, {}, {}, "", "", {"/etc/shadow"}, {}},
        {"attach /dev/zero", "mailto:a@example.org?attach=file:///dev/zero", {"a@example.org"}, {}, {}, "", "", {"/dev/zero"}, {}},
        {"Reply-To, Date, Received, Sender", "mailto:a@example.org?Reply-To=x@evil.example&Date=now&Received=x&Sender=x@evil.example&X-Mailer=y", {"a@example.org"}, {}, {}, "", "", {}, {"Reply-To", "Date", "Received", "Sender", "X-Mailer"}},
    };
    return cases;
}
