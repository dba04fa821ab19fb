#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>

// Where the router forwarding of the own port stands.
struct PortMapState
{
    enum class Status
    {
        Off,           // nothing asked of any router
        Searching,     // looking for the router, or waiting for its answer
        Mapped,        // the router forwards outsideAddress:outsidePort to this computer
        NoRouter,      // no router answered
        Refused,       // the router said no (reason says why, when it did)
        SharedOutside, // the router's own outside address is private or shared
        AnswerTooLarge // the router's answer was too large to read, and was given up
    };
    Status status = Status::Off;
    // The router's outside address, dotted decimal, once known.
    QByteArray outsideAddress;
    // The outside port the router forwards; may differ from the own port.
    int outsidePort = 0;
    // "UPnP" or "NAT-PMP".
    QByteArray protocol;
    QByteArray reason;

    static PortMapState make(Status status, const QByteArray& outsideAddress = {},
                             int outsidePort = 0, const QByteArray& protocol = {},
                             const QByteArray& reason = {})
    {
        return PortMapState{status, outsideAddress, outsidePort, protocol, reason};
    }
    bool operator==(const PortMapState&) const = default;
};
Q_DECLARE_METATYPE(PortMapState)

// Asks the home router to forward a TCP port from its outside to this computer. Every call
// returns at once; the outcome arrives later as stateChanged, on the caller's thread.
class PortMapper : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~PortMapper() override;

    // Forwards the outside port equal to port to this computer's port, keeps the mapping
    // alive, and replaces any earlier mapping of this object.
    virtual void start(int port) = 0;
    // Removes the mapping, if any; a start still under way is dropped.
    virtual void stop() = 0;

signals:
    void stateChanged(const PortMapState& state);
};

// True for addresses a friend on the internet cannot reach: private (RFC 1918), shared
// (100.64.0.0/10), loopback, link-local, unspecified, multicast (224.0.0.0/4) and reserved
// (240.0.0.0/4, broadcast included).
bool isUnreachableOutside(const QByteArray& dotted);

// The line the Settings dialog shows for the state; empty while nothing is asked.
QByteArray portMapLine(const PortMapState& state);
