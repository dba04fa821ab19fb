#include "platform/desktopwarmup.h"

#include <QFontDatabase>
#include <QImageReader>
#include <QStringList>

#include "platform/dialogunits.h"

DesktopWarmUp::DesktopWarmUp()
    : m_thread([] {
        QFontDatabase::families();
        // The family that stands in for the template's font is looked up once.
        const DialogUnits units(DialogUnits::templateFont());
        (void)units;
        QImageReader::supportedImageFormats();
    })
{}

DesktopWarmUp::~DesktopWarmUp()
{
    wait();
}

void DesktopWarmUp::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
