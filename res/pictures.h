#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

// The program's pictures, drawn in code so that the repository holds no image files.
// All of them need a QGuiApplication.

// The sizes the desktop's icon theme has the program icon in (res/desktop draws them).
inline constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

// The program icon (icon 128) at every size of the icon theme.
QIcon duosurfIcon();
// The program icon at size x size pixels, for the desktop's icon theme: at 16 the small image
// of the window icon, at any other size the large one drawn to scale.
QImage duosurfIconImage(int size);
// The logo beside the Connect toggle (bitmap 134): 95 x 17 pixels, drawn for a screen of
// this device pixel ratio.
QPixmap duosurfLogo(qreal devicePixelRatio = 1.0);
// The About box's picture (bitmap 137): 440 x 171 pixels, drawn for a screen of this device
// pixel ratio.
QPixmap aboutPicture(qreal devicePixelRatio = 1.0);
