#include <QApplication>

#include "app/mainapp.h"
#include "browser/browserengine.h"

int main(int argc, char* argv[])
{
    prepareBrowserEngine();
    QApplication app(argc, argv);
    setDesktopIdentity();
    CMainApp theApp;
    theApp.InitInstance();
    return 0;
}
