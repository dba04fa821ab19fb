#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Where OpenGL is drawn by a software rasterizer (or there is none), the engine's view is
// composed by Qt Quick's software renderer instead. A window that holds a GL-composed view
// has the whole window composed anew for every change, however small: each blink of a caret
// had the rasterizer's threads draw every pixel of the window twice a second. Composed in
// software, the window flushes only the pixels that changed. With a GPU nothing changes.
// Call it after the application object is made and before the first window; a backend that
// the user chose (QT_QUICK_BACKEND) is kept.
void chooseViewCompositing();

// Whether this computer has a device that OpenGL can draw with.
bool hasGraphicsDevice();

// The GL_RENDERER text of the platform's OpenGL; empty when there is none.
QByteArray openGlRenderer();

// Whether the GL_RENDERER text names a software rasterizer (Mesa's llvmpipe, softpipe,
// swrast, the Windows or Apple software renderers).
bool isSoftwareRenderer(QByteArrayView renderer);
