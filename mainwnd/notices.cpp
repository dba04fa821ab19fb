// Notices that arise inside socket work are queued and shown later from the message loop.
#include "mainwnd/maindlg.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/messagebox.h"

void CMainDlg::QueueNotice(const QByteArray& text)
{
    m_listNotices.append(text);
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_SHOWNOTICES)));
}

void CMainDlg::OnShowNotices()
{
    // Take the whole queue before the first box: a box's loop can run a nested
    // OnShowNotices, which then shows only what was queued after this point.
    QList<QByteArray> batch;
    batch.swap(m_listNotices);
    for (const QByteArray& text : std::as_const(batch))
        MessageBox(text, MB_OK);
}
