#include "widgets/spinedit.h"

#include "formats/intorzero.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QStyle>
#include <QToolButton>
#include <QWheelEvent>

#include <limits>

namespace {

constexpr int kButtonWidth = 15;

// Keys that insert text are limited to what a signed decimal number needs;
// control characters (editing keys) pass. Enter is refused, so it neither
// edits nor reaches a default button.
bool IsAcceptedKey(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return false;
    const QString text = event->text();
    const QString decimalPoint = QLocale().decimalPoint();
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            continue;
        if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || decimalPoint.contains(c))
            continue;
        return false;
    }
    return true;
}

QToolButton *MakeArrowButton(QWidget *parent, Qt::ArrowType arrow, const QString &name)
{
    auto *button = new QToolButton(parent);
    // Screen readers list the buttons with the edit; say what they do.
    button->setAccessibleName(name);
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

} // namespace

TSpinEdit::TSpinEdit(QWidget *parent)
    : QLineEdit(QStringLiteral("0"), parent)
    , m_up(MakeArrowButton(this, Qt::UpArrow, QStringLiteral("増やす")))
    , m_down(MakeArrowButton(this, Qt::DownArrow, QStringLiteral("減らす")))
{
    setTextMargins(0, 0, kButtonWidth, 0);
    // Text committed by an input method would bypass the key filter; with it
    // off, every typed character arrives as a key and is checked.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // The wheel steps the value, so it takes the focus too, like a spin box.
    setFocusPolicy(Qt::WheelFocus);
    connect(this, &QLineEdit::textChanged, this, &TSpinEdit::OnChange);
    connect(m_up, &QToolButton::clicked, this, &TSpinEdit::StepUp);
    connect(m_down, &QToolButton::clicked, this, &TSpinEdit::StepDown);
    placeButtons();
}

int TSpinEdit::Value() const
{
    return IntOrZero(text());
}

void TSpinEdit::SetValue(int value)
{
    // QLineEdit emits textChanged only when the text really differs.
    setText(QString::number(value));
}

void TSpinEdit::StepUp()
{
    const int value = Value();
    if (value < std::numeric_limits<int>::max())
        SetValue(value + 1);
}

void TSpinEdit::StepDown()
{
    const int value = Value();
    if (value > std::numeric_limits<int>::min())
        SetValue(value - 1);
}

void TSpinEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up && !(event->modifiers() & ~Qt::KeypadModifier)) {
        StepUp();
        return;
    }
    if (event->key() == Qt::Key_Down && !(event->modifiers() & ~Qt::KeypadModifier)) {
        StepDown();
        return;
    }
    // Shortcuts (paste above all) must reach QLineEdit whatever their text.
    const bool shortcut = event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Copy)
        || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo)
        || event->matches(QKeySequence::Redo) || event->matches(QKeySequence::SelectAll);
    if (!shortcut && !IsAcceptedKey(event)) {
        QApplication::beep();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TSpinEdit::wheelEvent(QWheelEvent *event)
{
    // One step per notch (120 eighths of a degree); smooth-scrolling devices
    // send fractions, which add up to a notch before a step is taken.
    m_wheelDelta += event->angleDelta().y();
    while (m_wheelDelta >= 120) {
        m_wheelDelta -= 120;
        StepUp();
    }
    while (m_wheelDelta <= -120) {
        m_wheelDelta += 120;
        StepDown();
    }
    event->accept();
}

void TSpinEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeButtons();
}

void TSpinEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        placeButtons();
}

void TSpinEdit::placeButtons()
{
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int inner = height() - 2 * frame;
    const int upHeight = inner / 2;
    const int x = width() - frame - kButtonWidth;
    m_up->setGeometry(x, frame, kButtonWidth, upHeight);
    m_down->setGeometry(x, frame + upHeight, kButtonWidth, inner - upHeight);
}
