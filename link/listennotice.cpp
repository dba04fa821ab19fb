#include "link/listennotice.h"

QByteArray ListenFailureNotice(int port, CListeningSocket::CreateError error)
{
    const QByteArray p = QByteArray::number(port);
    const QByteArray ending = "\n\nIf you are trying to test Duosurf using one computer then "
                              "continue!\nRemember you can only conect to the other Duosurf "
                              "from this one.";
    switch (error) {
    case CListeningSocket::CreateError::NeedsPrivilege:
        return "The incomming port number " + p +
               " could not be opened. On this system a port\n"
               "below 1024 needs privileges that this Duosurf does not have.\n"
               "This means this Duosurf will not be able to accept a connection.\n"
               "Set a port above 1023 in Tools->Settings; it takes effect when\n"
               "Duosurf is started again." +
               ending;
    case CListeningSocket::CreateError::InvalidPort:
        return "The incomming port number " + p +
               " is not a port number (0 to 65535).\n"
               "This means this Duosurf will not be able to accept a connection.\n"
               "Set a port above 1023 in Tools->Settings; it takes effect when\n"
               "Duosurf is started again." +
               ending;
    default:
        return "The incomming port number " + p +
               " is already in use. This means\n"
               "this Duosurf will not be able to accept a connection. This could\n"
               "be because there is another Duosurf running on this computer, or\n"
               "there could be another server on this computer using port " +
               p + "." + ending;
    }
}
