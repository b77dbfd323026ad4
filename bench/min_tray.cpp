// The yardstick for the resident program: the least a Qt 6 program needs to keep
// one icon with a tooltip in the notification area.
#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkRed);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.setToolTip(QStringLiteral("Wendlow"));
    icon.show();
    return app.exec();
}
