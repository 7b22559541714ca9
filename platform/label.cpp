#include "platform/label.h"

#include <QEvent>

TLabel::TLabel(QWidget *parent) : QLabel(parent) {}

bool TLabel::event(QEvent *event)
{
    const bool result = QLabel::event(event);
    // Captions are fixed and set with the layout, before the window's font
    // arrives or the window is first shown (polished), so sizing on those two
    // events is enough; QLabel::setText is not virtual and sends no event.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::Polish)
        adjustSize();
    return result;
}
