// Notices that arise inside socket work are queued and shown later from the message loop.
#include "mainwnd/maindlg.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/messagebox.h"
#include "platform/outsidetext.h"

namespace {

// A friend can send notices faster than anyone reads them: beyond these limits they wait
// (nesting) or are dropped (queue), so that neither memory nor the stack grows without end.
constexpr qsizetype kMaxQueuedNotices = 64;
constexpr int kMaxNoticeDepth = 3;

} // namespace

void CMainDlg::QueueNotice(const QByteArray& text, unsigned style)
{
    if (m_listNotices.size() >= kMaxQueuedNotices)
        return;
    // A friend's "Display:" can be megabytes long: the box shows what a person can read.
    m_listNotices.append(boundedText(text, kMaxNoticeText));
    m_listNoticeStyles.append(style);
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_SHOWNOTICES)));
}

void CMainDlg::OnShowNotices()
{
    if (m_nNoticeDepth >= kMaxNoticeDepth) {
        // Shown once a box in front has been closed.
        m_bNoticesWaiting = true;
        return;
    }
    // Take the whole queue before the first box: a box's loop can run a nested
    // OnShowNotices, which then shows only what was queued after this point.
    QList<QByteArray> batch;
    batch.swap(m_listNotices);
    QList<unsigned> styles;
    styles.swap(m_listNoticeStyles);
    ++m_nNoticeDepth;
    for (qsizetype i = 0; i < batch.size(); ++i)
        MessageBox(batch.at(i), i < styles.size() ? styles.at(i) : MB_OK);
    --m_nNoticeDepth;
    if (m_bNoticesWaiting && !m_listNotices.isEmpty()) {
        m_bNoticesWaiting = false;
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_SHOWNOTICES)));
    }
}

CMainDlg::NoticeHold::NoticeHold(CMainDlg& dlg)
    : m_dlg(dlg)
{
    m_dlg.m_bHoldNotices = true;
}

CMainDlg::NoticeHold::~NoticeHold()
{
    m_dlg.m_bHoldNotices = false;
    for (; m_dlg.m_nHeldNoticeEvents > 0; --m_dlg.m_nHeldNoticeEvents)
        QCoreApplication::postEvent(&m_dlg, new QEvent(QEvent::Type(WM_SHOWNOTICES)));
}
