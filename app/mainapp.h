#pragma once

#include "app/buildinfo.h"
#include "mainwnd/maindlg.h"

class IniProfile;
class MessageBoxes;

// Tells the desktop which entry the program's windows belong to: the desktop file name (the
// Wayland app id) and the application name (the class half of the X11 WM_CLASS). The profile
// and the browser data stay named after the executable.
void setDesktopIdentity();

// The application object: runs the main window modally; the program ends when it closes.
class CMainApp
{
public:
    // Returns false in every case: the program ends when the start-up returns.
    bool InitInstance();
};

// The main window's real surroundings: the real browser engine, message boxes, profile and
// folders of this user.
MainDlgServices programServices(IniProfile& profile, MessageBoxes& boxes, KeyStore& keyStore);

// Closes the window as its close box does, for a termination signal: message boxes and
// dialogs in front of it are ended first (attempt counts them, up to a bound).
void closeOnSignal(CMainDlg* dlg, int attempt);
