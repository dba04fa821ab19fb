#include <QApplication>

#include "app/mainapp.h"
#include "browser/browserengine.h"
#include "browser/webenginebrowser.h"

int main(int argc, char* argv[])
{
    prepareBrowserEngine();
    {
        QApplication app(argc, argv);
        setDesktopIdentity();
        CMainApp theApp;
        theApp.InitInstance();
    }
    // The engine ends with the application object.
    removeStrayProfileFolders();
    return 0;
}
