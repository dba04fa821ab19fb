#include "portmap/routerportmapper.h"

#include "portmap/routerworker.h"

RouterPortMapper::RouterPortMapper()
    : RouterPortMapper(Options())
{}

RouterPortMapper::RouterPortMapper(const Options& options)
    : m_options(options)
    , m_requests(std::make_shared<RouterRequests>())
    , m_thread(std::make_unique<QThread>())
    , m_worker(std::make_unique<RouterWorker>(options, m_requests))
{
    qRegisterMetaType<PortMapState>();
    m_thread->setObjectName(QStringLiteral("portmap"));
    m_worker->moveToThread(m_thread.get());
    connect(m_worker.get(), &RouterWorker::result, this, &RouterPortMapper::onResult,
            Qt::QueuedConnection);
    m_thread->start();
}

RouterPortMapper::~RouterPortMapper()
{
    // The removal is queued behind any request under way, which the new generation cuts
    // short; the thread ends after it. No result is taken from here on.
    m_requests->ending = true;
    ++m_requests->generation;
    disconnect(m_worker.get(), nullptr, this, nullptr);
    QMetaObject::invokeMethod(
        m_worker.get(),
        [worker = m_worker.get()] {
            worker->unmap();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    if (m_thread->wait(QDeadlineTimer(m_options.endTimeout))) {
        m_worker.reset();
        return;
    }
    // A router that hangs mid-answer: the program ends without waiting longer. The worker and
    // its thread are left to the process's end rather than destroyed while they run; the
    // worker holds its own share of the request state, and asks the router for nothing
    // more than the removal.
    abandoned().push_back({std::move(m_thread), std::move(m_worker)});
}

std::vector<RouterPortMapper::Abandoned>& RouterPortMapper::abandoned()
{
    // Never freed: what it holds may still run when the process ends.
    static auto* const list = new std::vector<Abandoned>;
    return *list;
}

void RouterPortMapper::start(int port)
{
    const int generation = ++m_requests->generation;
    QMetaObject::invokeMethod(
        m_worker.get(),
        [worker = m_worker.get(), port, generation] { worker->map(port, generation); },
        Qt::QueuedConnection);
}

void RouterPortMapper::stop()
{
    ++m_requests->generation;
    QMetaObject::invokeMethod(m_worker.get(), &RouterWorker::unmap, Qt::QueuedConnection);
}

void RouterPortMapper::onResult(const PortMapState& state, int generation)
{
    if (generation == m_requests->generation.load())
        emit stateChanged(state);
}
