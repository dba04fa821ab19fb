#pragma once

#include <QByteArray>

#include "link/listeningsocket.h"

// The notice shown when the own port cannot be opened for listening: what happened, and
// what the user can do about it.
QByteArray ListenFailureNotice(int port, CListeningSocket::CreateError error);
// The style of the box that shows that notice.
unsigned ListenFailureBoxStyle(CListeningSocket::CreateError error);
