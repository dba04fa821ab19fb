#include "browser/webenginepopup.h"

#include <algorithm>

#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "platform/outsidetext.h"

WebEnginePopup::WebEnginePopup(QWebEngineProfile* profile, QWebEngineNewWindowRequest& request)
    : QWidget(nullptr, Qt::Window)
    , m_view(new QWebEngineView(this))
    , m_page(new QWebEnginePage(profile, m_view))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_view->setPage(m_page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // The page's title is outside text: a window title shows it as plain text.
    connect(m_page, &QWebEnginePage::titleChanged, this,
            [this](const QString& title) { setWindowTitle(literalWindowTitle(title.left(200))); });
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok)
            m_bShownPage = true;
    });

    const QRect asked = request.requestedGeometry();
    QSize size = asked.size().isValid() && !asked.size().isEmpty() ? asked.size() : kDefaultSize;
    size = size.boundedTo(kMaxSize).expandedTo(QSize(200, 150));
    resize(size);

    // Opened in this page, the popup keeps its tie to the page that opened it.
    request.openIn(m_page);
}

WebEnginePopup::~WebEnginePopup() = default;
