/*
 * Defines the browser interface's destructor; engines supply the operations.
 */
#include "browser/webbrowser2.h"

CWebBrowser2::~CWebBrowser2() = default;
