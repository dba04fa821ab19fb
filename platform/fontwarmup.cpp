#include "platform/fontwarmup.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

#include "platform/dialogunits.h"

FontWarmUp::FontWarmUp()
    : m_thread([] {
        QFontDatabase::families();
        // The family that stands in for the template's font is looked up and opened once.
        DialogUnits units(DialogUnits::templateFont());
        (void)units;
    })
{}

FontWarmUp::~FontWarmUp()
{
    wait();
}

void FontWarmUp::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
