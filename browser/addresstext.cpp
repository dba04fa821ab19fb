#include "browser/addresstext.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

QUrl urlFromAddress(const QByteArray& address)
{
    return QUrl::fromUserInput(QString::fromUtf8(address));
}

bool isLoadableUrl(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return url.isEmpty(); // nothing at all loads the empty page
    if (url.toEncoded().size() > kMaxAddressBytes)
        return false;
    const QString scheme = url.scheme();
    if ((scheme == u"http"_s || scheme == u"https"_s) && url.host().isEmpty())
        return false;
    return true;
}

bool isAddressText(const QByteArray& text)
{
    const QByteArray address = text.trimmed();
    if (address.isEmpty() || address.size() > kMaxAddressBytes || address.contains('\0'))
        return false;
    const QUrl url = urlFromAddress(address);
    if (url.isEmpty() || !isLoadableUrl(url))
        return false;
    // A scheme written out ("http://intranet/", "about:blank") says that this is an address.
    static const QRegularExpression writtenScheme(u"^[A-Za-z][A-Za-z0-9+.-]*:"_s);
    const QString typed = QString::fromUtf8(address);
    const QRegularExpressionMatch scheme = writtenScheme.match(typed);
    if (scheme.hasMatch() &&
        scheme.captured().chopped(1).compare(url.scheme(), Qt::CaseInsensitive) == 0)
        return true;
    // Otherwise a host name, which words are not: one with a dot, or this computer.
    static const QRegularExpression space(u"\\s"_s);
    if (typed.contains(space))
        return false;
    return address.contains('.') || url.host() == u"localhost"_s;
}
