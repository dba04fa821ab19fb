// Placing the controls that follow the window's size.
#include "mainwnd/maindlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "browser/webbrowser2.h"
#include "mainwnd/textfit.h"

namespace {

// The whole window, frame included, is kept at least this wide.
constexpr int kMinWindowWidth = 500;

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
    // The narrow controls take a smaller font where their longest text would be cut.
    FitFontToText(m_stcLocalWait, QStringLiteral("Wait..."));
    FitFontToText(m_btnConnect, QStringLiteral("Connected"));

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

void CMainDlg::OnSize()
{
    LayoutControls();
}
