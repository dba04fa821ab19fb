#include "favorites/favoritesscan.h"

#include <utility>

FavoritesScan::FavoritesScan(QObject* parent)
    : QObject(parent)
{}

FavoritesScan::~FavoritesScan()
{
    // The thread may be posting its result right now; that event dies with this object.
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

void FavoritesScan::start(const QByteArray& folder)
{
    if (m_thread.joinable() || m_finished)
        return;
    m_thread = std::jthread([this, folder](std::stop_token stop) {
        auto menu = std::make_shared<FavoritesMenuNode>();
        auto result = std::make_shared<Result>();
        BuildFavoritesMenu(folder, 0, *menu, result->urls, stop);
        if (stop.stop_requested())
            return;
        result->menu = std::move(menu);
        // This object's own thread takes the result over; the thread touches nothing of it.
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                m_result = std::move(*result);
                m_finished = true;
                emit finished();
            },
            Qt::QueuedConnection);
    });
}

FavoritesScan::Result FavoritesScan::takeResult()
{
    return std::exchange(m_result, Result{});
}
