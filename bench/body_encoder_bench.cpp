// The body on its way to the wire, in memory: the one-pass filter (line ends, dots,
// quoted-printable) in 1 MiB pieces into one reused buffer, next to the two passes it
// replaced (kept below as the yardstick), and the scan that decides the header.
//   build/bench/body_encoder_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "mail/body_encoder.h"
#include "mail/body_scanner.h"

namespace {

// Builds large mail bodies in memory and times three routes over them: the older conversion in
// namespace today, CBodyEncoder in either mode, and CBodyScanner. The bodies come from static
// accessors further down, so a body is built once, outside the timing loop, and shared by the
// benchmarks that name it. Thin BM_ functions pair a body with a route, and Report turns the input
// size into throughput. BM_QuotedMemory stands apart: it watches peak memory, so it has to run
// before those shared bodies exist.
constexpr std::size_t BODY_BYTES = 50u * 1024 * 1024;
constexpr std::size_t PIECE = 1024 * 1024;

// Lines of about 72 characters until the body has `bytes`; one in fifty begins with a dot.
std::string MakeBody(const char* const* lines, std::size_t nLines, const char* lineEnd, std::size_t bytes = BODY_BYTES)
{
    std::string body;
    body.reserve(bytes + 128);
    for (std::size_t n = 0; body.size() < bytes; ++n) {
        body += n % 50 == 0 ? ".quoted text that begins with a dot, as some signatures do, filler text." :
                              lines[n % nLines];
        body += lineEnd;
    }
    return body;
}

const char* const ASCII_LINES[] = {"An ordinary line of the report with words and numbers 0123456789, filler"};
// German and French prose: one byte in ten or so above 127.
const char* const LATIN_LINES[] = {
    "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln: die Stra\xc3\x9f" "e ist nass, der Fr\xc3\xbchling kommt sp\xc3\xa4ter.",
    "Un caf\xc3\xa9 na\xc3\xaf" "f \xc3\xa0 la cr\xc3\xa8me, d\xc3\xa9j\xc3\xa0 pr\xc3\xaat pour l'\xc3\xa9t\xc3\xa9 prochain.",
};
// Russian prose: nearly every byte above 127.
const char* const CYRILLIC_LINES[] = {
    "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xb8\xd0\xb7 \xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd1\x8b, "
    "\xd0\xbf\xd0\xbe\xd0\xb3\xd0\xbe\xd0\xb4\xd0\xb0 \xd1\x85\xd0\xbe\xd1\x80\xd0\xbe\xd1\x88\xd0\xb0\xd1\x8f."};

namespace today {
// The two passes the filter replaced: line ends made CR LF (then checked again
// before the send), then dots doubled into 256 KiB pieces.
const char* Find(const char* from, const char* end, char c)
{
    // The guard makes a search that has reached the end return nullptr, which is what stops the
    // callers' loops.
    return from >= end ? nullptr : static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

class LineEnds {
public:
    // Copies the text between line ends in whole runs and writes CR LF for a CR, an LF or a CR LF
    // pair. Pieces may be cut anywhere, so one object has to see all pieces of a body in order.
    void Append(std::string& out, const char* p, std::size_t n)
    {
        const char* end = p + n;
        // A CR that ended the last piece is settled here: "a\r" then "\nb" gives "a", then CR LF
        // with the LF skipped, then "b". An empty piece leaves the CR pending.
        if (m_bPendingCR && p != end) {
            out += "\r\n";
            if (*p == '\n')
                ++p;
            m_bPendingCR = false;
        }
        // The next LF and the next CR are remembered separately and searched again only once
        // passed. A body without any CR is thus scanned for it once per piece, not once per line.
        const char* lf = Find(p, end, '\n');
        const char* cr = Find(p, end, '\r');
        while (lf || cr) {
            const char* q = !cr || (lf && lf < cr) ? lf : cr;
            out.append(p, static_cast<std::size_t>(q - p));
            // Whether an LF follows is not known yet, so nothing is written for this CR until the
            // next Append or Finish.
            if (*q == '\r' && q + 1 == end) {
                m_bPendingCR = true;
                return;
            }
            out += "\r\n";
            // Reading q[1] stays inside the piece, because a CR in the last place has already
            // returned above.
            p = *q == '\r' && q[1] == '\n' ? q + 2 : q + 1;
            if (lf && lf < p)
                lf = Find(p, end, '\n');
            if (cr && cr < p)
                cr = Find(p, end, '\r');
        }
        out.append(p, static_cast<std::size_t>(end - p));
    }
    // Call after the last piece; without it a body that ends in a lone CR would lose its last line
    // end.
    void Finish(std::string& out)
    {
        if (m_bPendingCR)
            out += "\r\n";
    }

private:
    bool m_bPendingCR = false;
};

// Counts each LF without a CR before it and each CR without an LF after it; "\n\r" counts as two.
// After LineEnds the answer is 0, so in Send this is purely the cost of looking.
std::size_t CountBare(const std::string& text)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::size_t extra = 0;
    for (const char* p = begin; (p = Find(p, end, '\n')); ++p)
        if (p == begin || p[-1] != '\r')
            ++extra;
    for (const char* p = begin; (p = Find(p, end, '\r')); ++p)
        if (p + 1 == end || p[1] != '\n')
            ++extra;
    return extra;
}

// Expects line ends that contain LF, since a line start is found as the byte after one. The sink
// gets the same string each time, refilled after the call, so it must not keep the reference.
void StuffDots(const std::string& body, std::size_t pieceSize, const std::function<void(const std::string&)>& sink)
{
    std::string piece;
    piece.reserve(pieceSize);
    // Cuts the output into pieces of exactly pieceSize, even within a run. A full piece is handed
    // over at once, so there is room for at least one byte on each turn; pieceSize must be above
    // zero or the loop would not end.
    auto add = [&](const char* p, std::size_t n) {
        while (n > 0) {
            std::size_t take = std::min(n, pieceSize - piece.size());
            piece.append(p, take);
            p += take;
            n -= take;
            if (piece.size() == pieceSize) {
                sink(piece);
                piece.clear();
            }
        }
    };
    const char* const begin = body.data();
    const char* const end = begin + body.size();
    const char* run = begin;
    // The first line has no LF before it, so the search below would miss its dot.
    if (begin != end && *begin == '.')
        add(".", 1);
    for (const char* q = begin; (q = Find(q, end, '\n')) && ++q;) {
        if (q != end && *q == '.') {
            add(run, static_cast<std::size_t>(q - run));
            add(".", 1);
            // The run restarts on the original dot, which goes out with the next run: "a\r\n.b" is
            // added as "a\r\n", ".", ".b".
            run = q;
        }
    }
    add(run, static_cast<std::size_t>(end - run));
    if (!piece.empty())
        sink(piece);
}

// The file read with line ends converted, the session's second check, the dots.
void Send(const std::string& file)
{
    std::string body;
    // Half as much again is just enough for the lone-dot body, where each ".\n" of two bytes
    // becomes three.
    body.reserve(file.size() + file.size() / 2);
    LineEnds filter;
    for (std::size_t at = 0; at < file.size(); at += 256 * 1024)
        filter.Append(body, file.data() + at, std::min<std::size_t>(256 * 1024, file.size() - at));
    filter.Finish(body);
    benchmark::DoNotOptimize(CountBare(body));
    StuffDots(body, 256 * 1024, [](const std::string& piece) { benchmark::DoNotOptimize(piece.data()); });
}
}  // namespace today

void Report(benchmark::State& state, std::size_t bytes, std::size_t buffer = 0)
{
    // Throughput counts input bytes, not the longer output, so routes that write different amounts
    // can be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    if (buffer)
        state.counters["buffer_KiB"] = static_cast<double>(buffer) / 1024;
}

void Today(benchmark::State& state, const std::string& body)
{
    for (auto _ : state)
        today::Send(body);
    Report(state, body.size());
}

void Filter(benchmark::State& state, const std::string& body, CBodyEncoder::Mode mode)
{
    // The buffer is sized by the piece, never by the body.
    std::vector<char> wire(CBodyEncoder(mode).MaxOutput(PIECE));
    for (auto _ : state) {
        // A fresh encoder for each pass, as it is fed one body from first piece to Finish.
        CBodyEncoder encoder(mode);
        for (std::size_t at = 0; at < body.size(); at += PIECE) {
            // The last piece may be short: the ASCII body with LF ends is 718203 lines of 73
            // bytes, 19 bytes over 50 pieces. Each call overwrites the output of the one before.
            std::size_t n = encoder.Encode(body.data() + at, std::min(PIECE, body.size() - at), wire.data());
            benchmark::DoNotOptimize(wire.data() + n);
        }
        benchmark::DoNotOptimize(encoder.Finish(wire.data()));
    }
    Report(state, body.size(), wire.size());
}

// Peak resident memory so far, in KiB (VmHWM).
double PeakKiB()
{
    // The kernel's figure is a high-water mark that does not fall when memory is freed. If the
    // line is not found the result is 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6));
    return 0;
}

// Quoted-printable over a body of state.range(0) MB that is never whole in memory: one
// 1 MiB piece of UTF-8 text fed again and again. The peak memory must not grow with it.
void BM_QuotedMemory(benchmark::State& state)
{
    // MakeBody may run over, so the text is trimmed to exactly one piece. The cut can fall inside
    // a line or a character, and the next round then joins the start of the text to it.
    const std::string piece = MakeBody(LATIN_LINES, 2, "\n", PIECE).substr(0, PIECE);
    // Decimal megabytes: 50 gives 47 full pieces and one of 716928 bytes.
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 1'000'000;
    CBodyEncoder sizing(CBodyEncoder::QUOTED_PRINTABLE);
    std::vector<char> wire(sizing.MaxOutput(PIECE));
    // Taken after the piece and the buffer are allocated, so that they do not count as growth.
    const double before = PeakKiB();
    for (auto _ : state) {
        CBodyEncoder encoder(CBodyEncoder::QUOTED_PRINTABLE);
        for (std::size_t at = 0; at < bytes; at += PIECE) {
            std::size_t n = encoder.Encode(piece.data(), std::min(PIECE, bytes - at), wire.data());
            benchmark::DoNotOptimize(wire.data() + n);
        }
        benchmark::DoNotOptimize(encoder.Finish(wire.data()));
    }
    state.counters["peak_growth_KiB"] = PeakKiB() - before;
    Report(state, bytes, wire.size());
}
// First, before the other benchmarks' whole bodies raise the peak.
BENCHMARK(BM_QuotedMemory)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void Scan(benchmark::State& state, const std::string& body)
{
    for (auto _ : state) {
        CBodyScanner scan;
        for (std::size_t at = 0; at < body.size(); at += PIECE)
            scan.Feed(body.data() + at, std::min(PIECE, body.size() - at));
        // The scanner is told the body is over before it is asked for its verdict.
        scan.Finish();
        benchmark::DoNotOptimize(scan.IsUtf8());
    }
    Report(state, body.size());
}

const std::string& AsciiLf()
{
    // Built on the first call and kept until exit. The call is an argument of the timing helper,
    // so it is finished before the timed loop starts.
    static const std::string s = MakeBody(ASCII_LINES, 1, "\n");
    return s;
}
const std::string& AsciiCrLf()
{
    static const std::string s = MakeBody(ASCII_LINES, 1, "\r\n");
    return s;
}
const std::string& LoneDots()
{
    // Every line needs both changes, a doubled dot and a new line end: ".\n" becomes "..\r\n",
    // twice the size, with no long run to copy.
    static const std::string s = [] {
        std::string d;
        d.reserve(BODY_BYTES);
        while (d.size() < BODY_BYTES)
            d += ".\n";
        return d;
    }();
    return s;
}
const std::string& LatinLf()
{
    static const std::string s = MakeBody(LATIN_LINES, 2, "\n", 50'000'000);
    return s;
}
const std::string& CyrillicLf()
{
    static const std::string s = MakeBody(CYRILLIC_LINES, 1, "\n", 50'000'000);
    return s;
}

// The Today and Plain groups use the same three bodies, so their figures can be read side by side.
void BM_TodayAsciiLf(benchmark::State& s) { Today(s, AsciiLf()); }
void BM_TodayAsciiCrLf(benchmark::State& s) { Today(s, AsciiCrLf()); }
void BM_TodayLoneDots(benchmark::State& s) { Today(s, LoneDots()); }
void BM_PlainAsciiLf(benchmark::State& s) { Filter(s, AsciiLf(), CBodyEncoder::PLAIN); }
void BM_PlainAsciiCrLf(benchmark::State& s) { Filter(s, AsciiCrLf(), CBodyEncoder::PLAIN); }
void BM_PlainLoneDots(benchmark::State& s) { Filter(s, LoneDots(), CBodyEncoder::PLAIN); }
void BM_QuotedUtf8Latin(benchmark::State& s) { Filter(s, LatinLf(), CBodyEncoder::QUOTED_PRINTABLE); }
void BM_QuotedUtf8Cyrillic(benchmark::State& s) { Filter(s, CyrillicLf(), CBodyEncoder::QUOTED_PRINTABLE); }
void BM_QuotedAsciiLf(benchmark::State& s) { Filter(s, AsciiLf(), CBodyEncoder::QUOTED_PRINTABLE); }
void BM_ScanAsciiLf(benchmark::State& s) { Scan(s, AsciiLf()); }
void BM_ScanUtf8Latin(benchmark::State& s) { Scan(s, LatinLf()); }
void BM_ScanLoneDots(benchmark::State& s) { Scan(s, LoneDots()); }

BENCHMARK(BM_TodayAsciiLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodayAsciiCrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodayLoneDots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAsciiLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAsciiCrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoneDots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotedUtf8Latin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotedUtf8Cyrillic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotedAsciiLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAsciiLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanUtf8Latin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLoneDots)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
