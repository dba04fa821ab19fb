// Draws the program icon for the desktop's icon theme, from the same code that draws the
// window icon: DIR/SIZExSIZE/apps/NAME.png for every size given.
// Usage: duosurf_drawicons DIR NAME SIZE...   (needs a platform plugin: offscreen will do)
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTextStream>

#include "res/pictures.h"

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        err << "usage: " << args.value(0) << " DIR NAME SIZE...\n";
        return 2;
    }
    const QDir dir(args[1]);
    const QString name = args[2];
    for (const QString& sizeText : args.mid(3)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            err << "not an icon size: " << sizeText << '\n';
            return 2;
        }
        const QString folder = u"%1x%1/apps"_s.arg(size);
        const QString path = dir.filePath(folder + u'/' + name + u".png"_s);
        if (!dir.mkpath(folder) || !duosurfIconImage(size).save(path, "PNG")) {
            err << "cannot write " << path << '\n';
            return 1;
        }
    }
    return 0;
}
