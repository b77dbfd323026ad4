// Every text of every dialog fits its control at the desktop font sizes people use:
// the layouts are in dialog units of the dialog font, so they grow with it, but a text
// that just fits at one size may wrap to a line more at another.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <memory>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "platform/dialog.h"
#include "platform/gui/dialog_units.h"
#include "platform/gui/widget_text.h"
#include "platform/resources.h"
#include "platform/style.h"

namespace platform::detail {
const std::vector<ResourceScript>& Scripts();
}

TEST(DialogTexts, EveryTextFitsItsControlFromEightToSixteenPoints)
{
    for (double size : {8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 16.0}) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(size);
        QFontMetrics fm(font);
        platform::DialogBaseUnits u = platform::gui::BaseUnitsOf(font);
        auto px = [&](int x, int y) { return QSize((x * u.cxChar + 2) / 4, (y * u.cyChar + 4) / 8); };
        for (const auto& script : platform::detail::Scripts())
            for (const auto& d : script.dialogs)
                for (const auto& item : d.items) {
                    if (item.text.empty() || (item.kind != "static" && item.kind != "button"))
                        continue;
                    QString text = platform::gui::StripMnemonic(QString::fromStdString(item.text));
                    QSize box = px(item.cx, item.cy);
                    SCOPED_TRACE(d.caption + ": \"" + item.text + "\" at " + std::to_string(size) + " pt");
                    DWORD type = item.style & BS_TYPEMASK;
                    if (item.kind == "static") {
                        QRect need = fm.boundingRect(QRect(QPoint(), QSize(box.width(), 10000)), Qt::TextWordWrap, text);
                        // A link is fitted to its text when it shows; the others keep their box.
                        if (item.style & WS_TABSTOP)
                            continue;
                        int lines = (need.height() + fm.lineSpacing() / 2) / fm.lineSpacing();
                        EXPECT_LE(lines, std::max(1, box.height() / fm.height())) << need.width() << " wide in " << box.width();
                    } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
                        QCheckBox b(text);
                        b.setFont(font);
                        EXPECT_LE(b.sizeHint().width(), box.width());
                    } else {
                        EXPECT_LE(fm.horizontalAdvance(text) + 2 * fm.averageCharWidth(), box.width());
                    }
                }
    }
}

namespace {
// A label's text line against the middle line of the field it names, in pixels,
// for each such pair of the window.
std::vector<std::pair<std::string, int>> LabelOffsets(QWidget* window)
{
    std::vector<std::pair<std::string, int>> out;
    for (auto* label : window->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        QWidget* field = label->buddy();
        if (!field || !label->isVisibleTo(window) || label->geometry().right() >= field->geometry().left())
            continue;
        int text = label->y() + label->fontMetrics().height() / 2;
        int middle = field->y() + field->height() / 2;
        out.emplace_back(label->text().toStdString(), text - middle);
    }
    return out;
}
}  // namespace

// Every label beside a field sits on the field's middle line, at any font.
TEST(DialogTexts, LabelsSitOnTheirFieldsMiddleLines)
{
    int pairs = 0;
    for (const auto& script : platform::detail::Scripts())
        for (const auto& d : script.dialogs) {
            // A page's template makes a window of its own without a sheet.
            auto dlg = std::make_unique<CDialog>(static_cast<UINT>(d.id));
            ASSERT_TRUE(dlg->Create(static_cast<UINT>(d.id))) << d.caption;
            for (const auto& [label, offset] : LabelOffsets(dlg->GetWidget())) {
                ++pairs;
                EXPECT_LE(std::abs(offset), 1) << d.caption << ": " << label;
            }
            dlg->DestroyWindow();
        }
    EXPECT_GE(pairs, 8);  // the composer's three, the General page's one, the Server Settings page's four
}
