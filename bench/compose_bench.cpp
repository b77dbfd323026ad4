// The composer's hot paths: one keystroke's completion over a long list, and the
// history writes of one "Send". Run offscreen, with a profile in a folder of its own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>

#include "compose/completing_combo.h"
#include "compose/history.h"
#include "platform/profile.h"
#include "platform/winapp.h"
#include "platform/wnd.h"
#include "res/register.h"
#include "res/rc/compose.h"

namespace {

class Host : public CDialog {
public:
    Host() : CDialog(IDD_NEW_MAIL) {}
    CCompletingCombo m_to, m_address, m_subject;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, IDC_TO, m_to);
        DDX_Control(pDX, IDC_ADDRESS, m_address);
        DDX_Control(pDX, IDC_SUBJECT, m_subject);
    }
};

std::unique_ptr<Host> OpenHost()
{
    auto host = std::make_unique<Host>();
    host->Create(IDD_NEW_MAIL);
    host->UpdateData(FALSE);
    host->GetWidget()->show();
    return host;
}

std::string Name(int i) { return "Person " + std::to_string(i) + " Example"; }

// One key typed at the end of the field, as the user types it: the toolkit's key
// handling, the edit notification, and the prefix search over every entry.
void BM_KeystrokeCompletion(benchmark::State& state)
{
    auto host = OpenHost();
    for (int i = 0; i < 5000; ++i)
        host->m_to.AddString(Name(i));
    // Matches the last entry only, or none at all: the whole list is searched.
    const bool match = state.range(0) != 0;
    const std::string typed = match ? "Person 4999 Exampl" : "Nobody at al";
    QWidget* field = host->m_to.GetWidget();
    field->setFocus();
    for (auto _ : state) {
        state.PauseTiming();
        host->m_to.SetWindowText(typed);
        host->m_to.SetEditSel(-1, -1);
        host->m_to.SetEditSel(static_cast<int>(typed.size()), static_cast<int>(typed.size()));
        state.ResumeTiming();
        QTest::keyClick(field, match ? Qt::Key_E : Qt::Key_L, Qt::NoModifier);
    }
    if (host->m_to.GetWindowText() != (match ? Name(4999) : typed + "l"))
        state.SkipWithError("the keystroke did not complete as expected");
    host->DestroyWindow();
}
BENCHMARK(BM_KeystrokeCompletion)->Arg(1)->Arg(0)->ArgName("match")->Unit(benchmark::kMicrosecond);

// The history of one "Send": 3 lists of 500 entries, written into the profile file
// once (QSettings writes a temporary file and renames it over the old one).
void BM_SendHistoryWrite(benchmark::State& state)
{
    auto host = OpenHost();
    for (int i = 0; i < 500; ++i) {
        host->m_to.AddString(Name(i));
        host->m_address.AddString("person" + std::to_string(i) + "@example.org");
        host->m_subject.AddString("Report number " + std::to_string(i));
    }
    for (auto _ : state) {
        CHistorySave save;
        SaveHistory(HISTORY_TO, host->m_to);
        SaveHistory(HISTORY_ADDRESS, host->m_address);
        SaveHistory(HISTORY_SUBJECT, host->m_subject);
    }
    if (settings::Read(settings::HistoryCount(HISTORY_SUBJECT)) != 500)
        state.SkipWithError("the lists were not written");
    host->DestroyWindow();
}
BENCHMARK(BM_SendHistoryWrite)->Unit(benchmark::kMillisecond);

// Opening a composer whose three lists hold 500 entries each.
void BM_LoadHistory(benchmark::State& state)
{
    for (auto _ : state) {
        auto host = OpenHost();
        LoadHistory(HISTORY_TO, host->m_to);
        LoadHistory(HISTORY_ADDRESS, host->m_address);
        LoadHistory(HISTORY_SUBJECT, host->m_subject);
        host->DestroyWindow();
    }
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    RegisterWendlowResources();
    platform::InitGui();
    CWinApp winApp;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
