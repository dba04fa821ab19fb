#include "platform/windowmanagersizes.h"

#include <QWidget>
#include <QWindow>

namespace {

// Marks a native window that already follows, so that a dialog shown again is not
// connected twice.
constexpr char kFollowing[] = "duosurfFollowsWindowManagerSizes";

} // namespace

void FollowWindowManagerSizes(QWidget* window)
{
    if (!window)
        return;
    window->winId();
    QWindow* handle = window->windowHandle();
    if (!handle || handle->property(kFollowing).toBool())
        return;
    handle->setProperty(kFollowing, true);
    QObject::connect(
        handle, &QWindow::windowStateChanged, window, [handle, window](Qt::WindowState state) {
            if (window->minimumSize() != window->maximumSize())
                return;
            const bool managed = state == Qt::WindowMaximized || state == Qt::WindowFullScreen;
            handle->setMaximumSize(managed ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)
                                           : window->maximumSize());
        });
}
