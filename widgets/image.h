#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <optional>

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

signals:
    // The left button went down on the picture and the pointer has moved
    // farther than the desktop's drag distance with it held: the user drags
    // the picture out. Once a press; a click that stays within the distance
    // sends nothing.
    void DragStarted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
    // Where the left button went down, while it is held and no drag began.
    std::optional<QPoint> m_pressedAt;
};
