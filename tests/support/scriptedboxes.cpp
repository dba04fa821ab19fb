/*
 * Answers message boxes from a test's callback; a box raised inside that callback re-enters
 * show(), which depth counts.
 */
#include "support/scriptedboxes.h"

int ScriptedBoxes::show(QWidget*, const MessageBoxRequest& request)
{
    shown.append(request);
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    // Masking leaves the button set, without icon flags.
    int result = (request.type & 0xF) == MB_YESNO ? IDYES : IDOK;
    if (answer)
        result = answer(request);
    --depth;
    return result;
}

QList<QByteArray> ScriptedBoxes::texts() const
{
    QList<QByteArray> out;
    for (const MessageBoxRequest& r : shown)
        out.append(r.headline.isEmpty() ? r.text : r.headline + "\n\n" + r.text);
    return out;
}
