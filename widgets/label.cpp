#include "widgets/label.h"

#include <QEvent>

TLabel::TLabel(QWidget *parent) : QLabel(parent) {}

bool TLabel::event(QEvent *event)
{
    const bool result = QLabel::event(event);
    // Captions are fixed and set with the layout, before the window's font
    // arrives or the window is first shown (polished), so sizing on those two
    // events is enough; QLabel::setText is not virtual and sends no event.
    // Before the first show nobody sees the size, and the fonts a layout
    // passes through on its way to the window's are not measured.
    if (event->type() == QEvent::Polish
        || (event->type() == QEvent::FontChange && testAttribute(Qt::WA_WState_Polished)))
        adjustSize();
    return result;
}
