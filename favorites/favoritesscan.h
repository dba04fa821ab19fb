#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>
#include <thread>

#include "favorites/favoritesscanner.h"

// The favorites tree read on a thread of its own, so that nothing on the user-interface
// thread waits for the disk however many shortcuts there are. finished() is emitted once,
// on the thread that owns this object, when the menu and the addresses are complete.
// Destroying the object while the scan runs stops it and waits for its thread; a scan that
// was stopped never reports.
class FavoritesScan : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        std::shared_ptr<const FavoritesMenuNode> menu;
        // The address of item i at index i.
        QList<QByteArray> urls;
    };

    explicit FavoritesScan(QObject* parent = nullptr);
    ~FavoritesScan() override;

    // Starts the scan of the folder tree; once per object.
    void start(const QByteArray& folder);
    bool isFinished() const { return m_finished; }
    // The scan's result, once finished(); empty afterwards.
    Result takeResult();

signals:
    void finished();

private:
    Result m_result;
    bool m_finished = false;
    // Last, so that it is joined before anything it could still hand its result to goes.
    std::jthread m_thread;
};
