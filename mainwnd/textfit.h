#pragma once

class QString;
class QWidget;

// Makes the font of a control small enough for the text to show whole in the room the control
// gives its text (a label's contents, a button's face); a text that fits keeps the font of the
// window. Controls of a fixed size in the layout need it where the desktop's font is wide.
void FitFontToText(QWidget* control, const QString& text);
