#include "widgets/image.h"

#include <QPainter>

TImage::TImage(QWidget *parent)
    : QWidget(parent), m_picture(PictureSize, PictureSize, QImage::Format_RGB32)
{
    m_picture.fill(Qt::white);
    // The picture covers the control; nothing behind it needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}
