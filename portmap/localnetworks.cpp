#include "portmap/localnetworks.h"

#include <QHostAddress>
#include <QNetworkInterface>

bool onOwnNetworks(const std::array<quint8, 4>& address)
{
    const quint32 ip = quint32(address[0]) << 24 | quint32(address[1]) << 16 |
                       quint32(address[2]) << 8 | quint32(address[3]);
    const QHostAddress host(ip);
    if (host.isLoopback())
        return true;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol &&
                host.isInSubnet(entry.ip(), entry.prefixLength()))
                return true;
        }
    }
    return false;
}
