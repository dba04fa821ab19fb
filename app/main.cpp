/*
 * Runs the main window modally between engine preparation, which must precede the application
 * object, and a folder clean-up after that object is destroyed.
 */
#include <QApplication>

#include "app/mainapp.h"
#include "browser/browserengine.h"
#include "browser/webenginebrowser.h"
#include "platform/viewcompositing.h"

int main(int argc, char* argv[])
{
    prepareBrowserEngine();
    {
        QApplication app(argc, argv);
        chooseViewCompositing();
        setDesktopIdentity();
        CMainApp theApp;
        theApp.InitInstance();
    }
    // The engine ends with the application object.
    removeStrayProfileFolders();
    return 0;
}
