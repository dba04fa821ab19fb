/*
 * Builds the text and the box style for a failed attempt to listen on a port. Both functions
 * choose by the same error value, so the caller passes one port and error to the first and the
 * same error to the second; neither keeps state.
 */
#include "link/listennotice.h"

#include "platform/messagebox.h"

QByteArray ListenFailureNotice(int port, CListeningSocket::CreateError error)
{
    // The number is shown as given, without a range check, so port 70000 appears as "70000" in the
    // invalid-port text.
    const QByteArray p = QByteArray::number(port);
    switch (error) {
    // This program's own notices are paragraphs for the box to wrap, at any width and scale.
    case CListeningSocket::CreateError::NeedsPrivilege:
        return "The incoming port number " + p +
               " could not be opened: on this system, only a privileged program may listen on "
               "a port below 1024. This means that this Duosurf cannot accept a connection. "
               "Set a port above 1023 in Tools->Settings; the change takes effect when Duosurf "
               "is started again.\n\n"
               "You can still connect from this Duosurf to another one.";
    case CListeningSocket::CreateError::InvalidPort:
        return "The incoming port number " + p +
               " is not a port number (0 to 65535). This means that this Duosurf cannot accept "
               "a connection. Set a port above 1023 in Tools->Settings; the change takes effect "
               "when Duosurf is started again.\n\n"
               "You can still connect from this Duosurf to another one.";
    // Every error without a case of its own gets this text, a newly added enumerator included.
    default:
        return "The incomming port number " + p +
               " is already in use. This means\n"
               "this Duosurf will not be able to accept a connection. This could\n"
               "be because there is another Duosurf running on this computer, or\n"
               "there could be another server on this computer using port " +
               p +
               ".\n\nIf you are trying to test Duosurf using one computer then "
               "continue!\nRemember you can only conect to the other Duosurf from this one.";
    }
}

// The two errors tested here are those with their own case in ListenFailureNotice; an error given
// a warning text there needs adding here too, or its box shows no icon.
unsigned ListenFailureBoxStyle(CListeningSocket::CreateError error)
{
    // The port-in-use notice is the original plain box; the others warn.
    return error == CListeningSocket::CreateError::NeedsPrivilege ||
                   error == CListeningSocket::CreateError::InvalidPort
               ? MB_OK | MB_ICONWARNING
               : MB_OK;
}
