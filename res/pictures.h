#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, drawn in code so that the repository holds no image files.
// All of them need a QGuiApplication.

// The program icon (icon 128): images of 32 x 32 and 16 x 16 pixels.
QIcon duosurfIcon();
// The logo beside the Connect toggle (bitmap 134): 95 x 17 pixels.
QPixmap duosurfLogo();
// The About box's picture (bitmap 137): 440 x 171 pixels.
QPixmap aboutPicture();
