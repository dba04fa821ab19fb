// Placing the controls that follow the window's size.
#include "mainwnd/maindlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <algorithm>

#include "browser/webbrowser2.h"
#include "mainwnd/textfit.h"

namespace {

// The whole window, frame included, is kept at least this wide.
constexpr int kMinWindowWidth = 500;
// The least room kept between two controls of the top row.
constexpr int kMinRowGap = 2;

void place(QWidget* w, int x, int y, int width, int height, bool repaintNow)
{
    if (!w)
        return;
    // Qt takes no negative sizes; a client area smaller than the margins gives empty controls.
    w->setGeometry(x, y, std::max(0, width), std::max(0, height));
    if (repaintNow)
        w->repaint();
}

} // namespace

void CMainDlg::LayoutControls()
{
    if (!m_client)
        return;
    const int W = m_client->width();
    const int H = m_client->height();
    place(m_wndBrowser ? m_wndBrowser->widget() : nullptr, 2, 47, W - 2, H - 72, false);
    place(m_progress, W - 120, H - 20, 120, 18, false);
    place(m_stcStatus, 3, H - 20, (W - 120) - 6, 18, false);
    place(m_editAddress, 53, 23, W - 121, 20, false);
    place(m_btnConnect, W - 64, 3, 60, 18, true);
    place(m_stcLogo, W - 160, 3, 90, 17, true);
    place(m_stcFriendWait, W - 260, 5, 90, 15, true);
    place(m_stcLocalWait, W - 300, 5, 30, 15, true);
    place(m_btnTest, W - 64, 24, 60, 17, true);
    FitTopRow();

    // The window system draws the frame; what it adds to the width is known once shown.
    // It is measured on the normal window only: a maximised or full-screen window often has
    // no frame, and a minimum taken then would hold the restored window wider than before.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const int frame = isVisible() ? frameGeometry().width() - geometry().width() : 0;
    const int minimum = std::max(0, kMinWindowWidth - frame);
    if (minimumWidth() != minimum)
        setMinimumWidth(minimum);
}

void CMainDlg::FitTopRow()
{
    // From right to left, each with the texts it shows, in the window's own font, so that
    // the labels keep one size and one baseline.
    const struct
    {
        QWidget* control;
        QStringList texts;
    } row[] = {
        {m_btnConnect,
         {QStringLiteral("Connect"), QStringLiteral("Connected"),
          m_btnConnect ? m_btnConnect->text() : QString()}},
        {m_stcLogo, {}},
        {m_stcFriendWait, {QStringLiteral("Wait for friend...")}},
        {m_stcLocalWait, {QStringLiteral("Wait...")}},
    };
    // The free space of the row begins after the fixed buttons.
    int bound = 0;
    for (const int id : {IDC_BACK, IDC_FORWARD, IDC_REFRESH, IDC_HOME, IDC_SETTINGS}) {
        const QWidget* button = GetDlgItem(id);
        if (button && !button->isHidden())
            bound = std::max(bound, button->geometry().right() + 1 + 2);
    }
    // A control whose text does not fit grows leftwards, into the gap beside it and then,
    // moving the controls left of it along, into the free space; where the texts fit, the
    // table's places stand.
    int previousLeft = 0;
    bool first = true;
    for (const auto& item : row) {
        if (!item.control)
            continue;
        const QRect table = item.control->geometry();
        int right = table.right() + 1;
        if (!first)
            right = std::min(right, previousLeft - kMinRowGap);
        int shortfall = 0;
        for (const QString& text : item.texts)
            shortfall = std::max(shortfall, TextShortfall(item.control, text));
        const int wanted = table.width() + shortfall;
        // Never narrower than the table makes it: only the free space is given up.
        const int left = std::min(std::max(right - wanted, bound), right - table.width());
        const QRect placed(left, table.top(), right - left, table.height());
        if (placed != table)
            place(item.control, placed.x(), placed.y(), placed.width(), placed.height(), true);
        previousLeft = left;
        first = false;
    }
}

void CMainDlg::OnSize()
{
    LayoutControls();
}
