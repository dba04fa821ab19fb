#pragma once

class QString;
class QWidget;

// How many pixels wider the control must be for the text to show whole, in the control's own
// font, in the room it gives its text (a label's contents; a button's face, with the margins
// the style gives a caption); 0 when the text fits.
int TextShortfall(const QWidget* control, const QString& text);
