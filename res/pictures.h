#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

// The program's pictures, drawn in code so that the repository holds no image files.
// All of them need a QGuiApplication.

// The program icon (icon 128): images of 32 x 32 and 16 x 16 pixels.
QIcon duosurfIcon();
// The program icon at size x size pixels, for the desktop's icon theme: at 16 the small image
// of the window icon, at any other size the large one drawn to scale.
QImage duosurfIconImage(int size);
// The logo beside the Connect toggle (bitmap 134): 95 x 17 pixels.
QPixmap duosurfLogo();
// The About box's picture (bitmap 137): 440 x 171 pixels.
QPixmap aboutPicture();
