#pragma once

#include <QList>

#include <functional>

#include "platform/messagebox.h"

// Message boxes that a test answers. Every box shown is recorded; answer decides the
// result (by default IDOK, or IDYES for a Yes/No box) and may run code "while the box is
// open", such as pumping events or firing more events, to test nesting.
class ScriptedBoxes final : public MessageBoxes
{
public:
    int show(QWidget* owner, const MessageBoxRequest& request) override;

    QList<MessageBoxRequest> shown;
    std::function<int(const MessageBoxRequest&)> answer;
    // Nesting depth right now and the deepest seen.
    int depth = 0;
    int maxDepth = 0;

    // What the user reads in each box: the headline, if any, above the text.
    QList<QByteArray> texts() const;
};
