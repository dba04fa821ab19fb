#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "browser/webbrowser2.h"
#include "login/loginprompt.h"

// A login prompt that a test answers: every request is recorded; answer fills the login in
// (by default it is left unanswered, as on Cancel).
class ScriptedLogins final : public LoginPrompt
{
public:
    void ask(QWidget* owner, BrowserLogin& login) override;

    QList<BrowserLogin> asked;
    std::function<void(BrowserLogin&)> answer;
};
