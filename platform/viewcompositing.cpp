/*
 * Makes Qt Quick draw in software, through QT_QUICK_BACKEND, when no hardware OpenGL is found. A
 * value already in the environment wins; otherwise device nodes are looked for first, and only if
 * one exists is an OpenGL context created to ask for the renderer's name. This has to run before
 * Qt Quick picks its backend, but after the QGuiApplication exists, which the context and surface
 * need.
 */
#include "platform/viewcompositing.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

QByteArray openGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // Copied while the context is still current, since the string belongs to OpenGL.
    QByteArray renderer(text ? text : "");
    context.doneCurrent();
    return renderer;
}

bool hasGraphicsDevice()
{
    // Mesa's drivers draw through a render node, NVIDIA's through its own devices; without
    // either, OpenGL can only be a software rasterizer, and asking it costs a context.
    return !QDir(QStringLiteral("/dev/dri"))
                .entryList({QStringLiteral("renderD*")}, QDir::System)
                .isEmpty() ||
           QFileInfo::exists(QStringLiteral("/dev/nvidia0"));
}

bool isSoftwareRenderer(QByteArrayView renderer)
{
    static constexpr const char* kSoftware[] = {"llvmpipe",    "softpipe",
                                                "swrast",      "software rasterizer",
                                                "gdi generic", "apple software renderer"};
    const QByteArray lower = renderer.toByteArray().toLower();
    for (const char* name : kSoftware) {
        if (lower.contains(name))
            return true;
    }
    return false;
}

void chooseViewCompositing()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return;
    if (!hasGraphicsDevice()) {
        qputenv("QT_QUICK_BACKEND", "software");
        return;
    }
    const QByteArray renderer = openGlRenderer();
    // An empty name means that no usable context could be made, so it counts as software.
    if (renderer.isEmpty() || isSoftwareRenderer(renderer))
        qputenv("QT_QUICK_BACKEND", "software");
}
