#pragma once

#include <QLabel>

// A caption that keeps itself sized to its text, anchored at its top-left
// corner, so a caption never clips whatever its font. The window's font
// is applied after the layout is built, so the size follows font changes.
class TLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit TLabel(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
};
