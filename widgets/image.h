#pragma once

#include <QImage>
#include <QWidget>

// Shows a picture unscaled at its top-left corner. The picture is a
// 256 x 256 image owned here, white at first; whoever draws into it calls
// update() to have it shown.
class TImage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PictureSize = 256;

    explicit TImage(QWidget *parent = nullptr);

    QImage &Picture() { return m_picture; }
    const QImage &Picture() const { return m_picture; }
    // The control's own area at the origin (the width and height are those
    // the drawing code treats as Right and Bottom).
    QRect ClientRect() const { return rect(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
};
