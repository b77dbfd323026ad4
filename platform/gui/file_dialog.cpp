#include "platform/file_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include "platform/msgbox.h"

CFileDialog::CFileDialog(BOOL, DWORD dwFlags, CWnd* pParentWnd) : m_dwFlags(dwFlags), m_pParentWnd(pParentWnd) {}

INT_PTR CFileDialog::DoModal()
{
    m_paths.clear();
    QWidget* parent = m_pParentWnd ? m_pParentWnd->GetWidget() : nullptr;
    QString title = QString::fromStdString(m_strTitle);
    QStringList picked;
    if (m_dwFlags & OFN_ALLOWMULTISELECT) {
        picked = QFileDialog::getOpenFileNames(parent, title);
    } else {
        QString one = QFileDialog::getOpenFileName(parent, title);
        if (!one.isEmpty())
            picked << one;
    }
    for (const QString& p : picked)
        m_paths.push_back(QFile::encodeName(p).toStdString());
    return m_paths.empty() ? IDCANCEL : IDOK;
}
