#pragma once

#include <QIcon>
#include <QString>

// The link as the user sees it at a glance.
enum class LinkSecurity
{
    None,
    // The offer of TLS or the handshake is under way.
    Deciding,
    Plain,
    EncryptedUnpaired,
    EncryptedPaired
};

// A padlock: closed and green when paired, closed and amber when encrypted but not paired
// yet, open and red in the clear; no icon without a link.
QIcon linkSecurityIcon(LinkSecurity state);
// The tooltip of the icon.
QString linkSecurityText(LinkSecurity state);
// What the window title adds to the page's title while linked, e.g. " (encrypted, paired)";
// empty while no link is up.
QString linkSecurityTitleSuffix(LinkSecurity state);
