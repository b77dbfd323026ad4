// The body on its way to the wire: line ends made CR LF, leading dots doubled.
#include <benchmark/benchmark.h>

#include "mail/smtp_session.h"

namespace {

constexpr std::size_t BODY_BYTES = 50u * 1024 * 1024;

// Text lines of 72 characters with Linux line ends; one line in fifty begins with a dot.
std::string MakeBody(const char* lineEnd)
{
    std::string body;
    body.reserve(BODY_BYTES + BODY_BYTES / 36);
    for (std::size_t n = 0; body.size() < BODY_BYTES; ++n) {
        body += n % 50 == 0 ? ".quoted text that begins with a dot, as some signatures do, filler text." :
                              "An ordinary line of the report with words and numbers 0123456789, filler";
        body += lineEnd;
    }
    return body;
}

class Filter : public CSmtpSession {
public:
    Filter() : CSmtpSession("", 25) {}
    using CSmtpSession::PrepareMail;
    using CSmtpSession::StuffBody;
};

void Bytes(benchmark::State& state, std::size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// The whole way from the file's text to the pieces sent: PrepareMail and StuffDots.
void BM_PrepareAndStuffLfBody(benchmark::State& state)
{
    const std::string body = MakeBody("\n");
    Filter session;
    for (auto _ : state) {
        state.PauseTiming();
        COutgoingMail mail;
        mail.AddRecipient("ann@example.org", "Ann");
        mail.m_strBody = body;
        state.ResumeTiming();
        session.PrepareMail(mail);
        StuffDots(mail.m_strBody, SMTP_BODY_PIECE, [](const std::string& piece) { benchmark::DoNotOptimize(piece.data()); });
    }
    Bytes(state, body.size());
}
BENCHMARK(BM_PrepareAndStuffLfBody)->Unit(benchmark::kMillisecond);

void BM_NormalizeLfBody(benchmark::State& state)
{
    const std::string body = MakeBody("\n");
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = body;
        state.ResumeTiming();
        NormalizeLineEnds(text);
        benchmark::DoNotOptimize(text.data());
    }
    Bytes(state, body.size());
}
BENCHMARK(BM_NormalizeLfBody)->Unit(benchmark::kMillisecond);

// A body that already has CR LF everywhere: only a scan, no copy.
void BM_NormalizeCrLfBody(benchmark::State& state)
{
    std::string text = MakeBody("\r\n");
    for (auto _ : state) {
        NormalizeLineEnds(text);
        benchmark::DoNotOptimize(text.data());
    }
    Bytes(state, text.size());
}
BENCHMARK(BM_NormalizeCrLfBody)->Unit(benchmark::kMillisecond);

void BM_StuffCrLfBody(benchmark::State& state)
{
    const std::string body = MakeBody("\r\n");
    for (auto _ : state)
        StuffDots(body, SMTP_BODY_PIECE, [](const std::string& piece) { benchmark::DoNotOptimize(piece.data()); });
    Bytes(state, body.size());
}
BENCHMARK(BM_StuffCrLfBody)->Unit(benchmark::kMillisecond);

}  // namespace

// The BENCHMARK lines register their functions during static initialization, before this main runs
// them.
BENCHMARK_MAIN();
