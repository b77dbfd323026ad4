/*
 * Answers system colour queries from the active group of the application's current Qt palette;
 * button face, hot-light and visited-link indices have their own roles, and any other index gets
 * the window text colour.
 */
#include "platform/syscolor.h"

#include <QApplication>
#include <QPalette>

COLORREF GetSysColor(int nIndex)
{
    QPalette::ColorRole role = nIndex == COLOR_BTNFACE      ? QPalette::Window
                               : nIndex == COLOR_HOTLIGHT   ? QPalette::Link
                               : nIndex == COLOR_LINKVISITED ? QPalette::LinkVisited
                                                             : QPalette::WindowText;
    QColor c = QApplication::palette().color(QPalette::Active, role);
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}
