#pragma once

#include <QWidget>

class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// A small window of its own for a page's script popup (a login popup that answers its
// opener): its own view on the opener's profile, outside the synchronisation, closed and
// deleted when its page asks to close or the user closes it.
class WebEnginePopup final : public QWidget
{
    Q_OBJECT

public:
    // The size a popup takes when the page asks for none, and the most it may take.
    static constexpr QSize kDefaultSize{480, 560};
    static constexpr QSize kMaxSize{1024, 768};

    WebEnginePopup(QWebEngineProfile* profile, QWebEngineNewWindowRequest& request);
    ~WebEnginePopup() override;

    QWebEnginePage* page() const { return m_page; }
    // Whether a page has loaded in the window; one opened for a file shows nothing.
    bool hasShownPage() const { return m_bShownPage; }

private:
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr;
    bool m_bShownPage = false;
};
