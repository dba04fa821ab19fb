#include "mainwnd/maindlg.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QString>

#include "browser/webbrowser2.h"
#include "favorites/favoritesscanner.h"

static_assert(kFavoriteFirstId == CMainDlg::ID_FAVORITE_FIRST);

namespace {

void fillMenu(CMainDlg* dlg, QMenu* menu, const FavoritesMenuNode& node)
{
    for (const FavoritesMenuNode::Entry& entry : node.entries) {
        const QString text = QString::fromUtf8(entry.text);
        if (entry.submenu) {
            QMenu* popup = menu->addMenu(text);
            fillMenu(dlg, popup, *entry.submenu);
            continue;
        }
        QAction* action = menu->addAction(text);
        action->setData(entry.id);
        const int id = entry.id;
        QObject::connect(action, &QAction::triggered, dlg, [dlg, id] { dlg->OnCommand(id); });
    }
}

} // namespace

void CMainDlg::InitFavoritesMenu()
{
    const QList<QAction*> top = m_menuBar ? m_menuBar->actions() : QList<QAction*>();
    QMenu* menu = top.size() > 3 ? top.at(3)->menu() : nullptr;
    if (!menu)
        return;
    menu->clear();

    const QByteArray& folder = services().favoritesFolder;
    if (folder.isEmpty())
        return;
    FavoritesMenuNode node;
    BuildFavoritesMenu(folder, 0, node, m_arrFavoriteUrls);
    fillMenu(this, menu, node);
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
