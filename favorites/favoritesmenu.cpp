#include "mainwnd/maindlg.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QString>

#include <memory>

#include "browser/webbrowser2.h"
#include "favorites/favoriteitemtext.h"
#include "favorites/favoritesscan.h"
#include "favorites/favoritesscanner.h"

static_assert(kFavoriteFirstId == CMainDlg::ID_FAVORITE_FIRST);
// However many favorites there are, none of them carries a control's or a menu command's id.
static_assert(CMainDlg::IDC_TEST < kFavoriteFirstId);
static_assert(kFavoriteIdCeiling < CMainDlg::ID_ADD_TO_FAVORITES);

namespace {

// The desktop's menu style, but a menu taller than the screen scrolls within it instead of
// spreading into columns across (and past) the screen.
class ScrollingMenuStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void fillWhenOpened(CMainDlg* dlg, QMenu* menu, const FavoritesMenuNode* node, QStyle* style,
                    std::shared_ptr<const FavoritesMenuNode> root);

// What every Favorites menu and submenu gets before its items: the scrolling style, and the
// return to its top as it closes.
void prepareMenu(QMenu* menu, QStyle* style)
{
    menu->setStyle(style);
    // A name cut short shows whole in its item's tooltip.
    menu->setToolTipsVisible(true);
    // Qt (6.4) gives a scrolling menu that closes while scrolled far down no height when it
    // next opens from its parent: it would never show again. It goes back to its top as it
    // closes, as the Home key takes it there.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        const QList<QAction*> items = menu->actions();
        if (items.isEmpty() || menu->actionGeometry(items.first()).top() >= 0)
            return;
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &home);
    });
}

// Gives menu the actions of node; its submenus get theirs when they are first opened.
void fillMenu(CMainDlg* dlg, QMenu* menu, const FavoritesMenuNode* node, QStyle* style,
              const std::shared_ptr<const FavoritesMenuNode>& root)
{
    const QFontMetrics metrics = menu->fontMetrics();
    for (const FavoritesMenuNode::Entry& entry : node->entries) {
        const QString name = QString::fromUtf8(entry.text);
        if (entry.submenu) {
            QMenu* submenu = menu->addMenu(QString());
            ShowFavoriteName(submenu->menuAction(), name, metrics);
            fillWhenOpened(dlg, submenu, entry.submenu.get(), style, root);
            continue;
        }
        QAction* action = menu->addAction(QString());
        ShowFavoriteName(action, name, metrics);
        action->setData(entry.id);
        // An item past the routed range is shown and does nothing, whatever its number.
        if (entry.id > CMainDlg::ID_FAVORITE_LAST)
            continue;
        const int id = entry.id;
        QObject::connect(action, &QAction::triggered, dlg, [dlg, id] { dlg->OnCommand(id); });
    }
}

// Gives menu the actions of node when it is first opened: the start-up pays only for the
// scan, however many favorites there are. root keeps the whole tree alive for that.
void fillWhenOpened(CMainDlg* dlg, QMenu* menu, const FavoritesMenuNode* node, QStyle* style,
                    std::shared_ptr<const FavoritesMenuNode> root)
{
    prepareMenu(menu, style);
    QObject::connect(
        menu, &QMenu::aboutToShow, menu,
        [dlg, menu, node, style, root] { fillMenu(dlg, menu, node, style, root); },
        Qt::SingleShotConnection);
}

} // namespace

QMenu* CMainDlg::FavoritesMenu() const
{
    const QList<QAction*> top = m_menuBar ? m_menuBar->actions() : QList<QAction*>();
    return top.size() > 3 ? top.at(3)->menu() : nullptr;
}

void CMainDlg::InitFavoritesMenu()
{
    QMenu* menu = FavoritesMenu();
    if (!menu)
        return;
    menu->clear();

    const QByteArray& folder = services().favoritesFolder;
    if (folder.isEmpty())
        return;
    // The tree is read on a thread of its own; the menu says so until it is filled.
    QAction* reading = menu->addAction(QStringLiteral("Still reading the favorites..."));
    reading->setEnabled(false);
    m_pFavoritesScan = std::make_unique<FavoritesScan>();
    connect(m_pFavoritesScan.get(), &FavoritesScan::finished, this, &CMainDlg::OnFavoritesScanned);
    m_pFavoritesScan->start(folder);
}

void CMainDlg::OnFavoritesScanned()
{
    FavoritesScan::Result result = m_pFavoritesScan->takeResult();
    m_arrFavoriteUrls = std::move(result.urls);
    QMenu* menu = FavoritesMenu();
    if (!menu)
        return;
    menu->clear();
    if (!result.menu || result.menu->entries.empty())
        return;
    auto* style = new ScrollingMenuStyle;
    style->setParent(menu);
    // A menu that the user holds open gets its items now; any other when it next opens.
    if (menu->isVisible()) {
        prepareMenu(menu, style);
        fillMenu(this, menu, result.menu.get(), style, result.menu);
        menu->adjustSize();
        return;
    }
    fillWhenOpened(this, menu, result.menu.get(), style, result.menu);
}

bool CMainDlg::FavoritesRead() const
{
    return !m_pFavoritesScan || m_pFavoritesScan->isFinished();
}

void CMainDlg::OnFavorite(int id)
{
    const qsizetype index = qsizetype(id) - ID_FAVORITE_FIRST;
    // Only an id that a built item carries has an address; any other id is no favorite.
    if (index < 0 || index >= m_arrFavoriteUrls.size())
        return;
    ResetSync();
    m_wndBrowser->Navigate(m_arrFavoriteUrls.at(index));
}
