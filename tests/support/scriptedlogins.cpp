/*
 * Records each login request before the test's answer changes it.
 */
#include "support/scriptedlogins.h"

void ScriptedLogins::ask(QWidget*, BrowserLogin& login)
{
    asked.append(login);
    if (answer)
        answer(login);
}
