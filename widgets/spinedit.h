#pragma once

#include <QLineEdit>

class QToolButton;

// An unbounded integer spin edit. Its value is whatever integer its text
// denotes (IntOrZero), so pasted text that is not a number reads as 0; typed
// keys are filtered instead, so typing cannot make a value that is not a
// number. A QSpinBox would not do: its validator also rejects pasted text.
// Up/Down, the arrow buttons and each notch of the mouse wheel step by one.
class TSpinEdit final : public QLineEdit
{
    Q_OBJECT

public:
    explicit TSpinEdit(QWidget *parent = nullptr);

    int Value() const;
    // Writes the decimal text; fires OnChange only when the text changes.
    void SetValue(int value);

    // One step up or down; stays put at the 32-bit ends.
    void StepUp();
    void StepDown();

signals:
    // Once per change of the text, programmatic or by the user, synchronously.
    void OnChange();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeButtons();

    QToolButton *m_up;
    QToolButton *m_down;
    int m_wheelDelta = 0;
};
