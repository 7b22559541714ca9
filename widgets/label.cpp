#include "widgets/label.h"

#include <QEvent>

TLabel::TLabel(QWidget *parent) : QLabel(parent) {}

bool TLabel::event(QEvent *event)
{
    const bool result = QLabel::event(event);
    // Captions are fixed and set with the layout, before the window's font
    // arrives. A label can be polished before the form sets its caption
    // (captions come last in the form's set-up), so it is sized when shown, once its text and font are final, and again
    // when its font changes afterwards. QLabel::setText is not virtual and
    // sends no event. Before the first show nobody sees the size, and the
    // fonts a layout passes through on its way to the window's are not
    // measured.
    if (event->type() == QEvent::Show
        || (event->type() == QEvent::FontChange && testAttribute(Qt::WA_WState_Visible)))
        adjustSize();
    return result;
}
