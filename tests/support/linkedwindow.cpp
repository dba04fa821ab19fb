/*
 * Starts the window first, then waits until it reports the peer's connection.
 */
#include "support/linkedwindow.h"

#include <QTest>

LinkedWindow::LinkedWindow()
{
    w.start();
    if (peer.connectTo(w.myPort()))
        QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, 5000);
}
