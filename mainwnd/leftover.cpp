#include "mainwnd/maindlg.h"

#include "mainwnd/removefoldertree.h"

void CMainDlg::RemoveLeftoverFolder()
{
    const QByteArray& folder = services().leftoverFolder;
    if (folder.isEmpty())
        return;
    static const SystemTreeRemover systemRemover;
    const TreeRemover& ops = services().treeRemover ? *services().treeRemover : systemRemover;
    try {
        RemoveFolderTree(folder, ops);
    } catch (CFileException&) {
        // What could be removed is gone; the rest stays, and the start-up goes on silently.
    }
}
