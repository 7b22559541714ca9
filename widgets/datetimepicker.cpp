#include "widgets/datetimepicker.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace {

// Qt describes a date edit as a spin box with a numeric value, which for a
// date is always 0 and which screen readers read out. This interface gives
// the date as text only: the value, and a text interface over the date's text
// box (which Qt gives no interface of its own).
class TAccessibleDatePicker final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TAccessibleDatePicker(QDateEdit *picker) : QAccessibleWidget(picker, QAccessible::SpinBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return picker()->text();
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(int startOffset, int endOffset) const override
    {
        return edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(edit()->text().size()); }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && edit()->hasSelectedText()) {
            *startOffset = edit()->selectionStart();
            *endOffset = edit()->selectionEnd();
        }
    }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { edit()->deselect(); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        edit()->setSelection(startOffset, endOffset - startOffset);
    }
    // The layout of the characters is private to the text box.
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

private:
    QDateEdit *picker() const { return static_cast<QDateEdit *>(widget()); }
    QLineEdit *edit() const { return picker()->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly); }
};

QAccessibleInterface *DatePickerFactory(const QString &className, QObject *object)
{
    if (className != u"TDateTimePicker")
        return nullptr;
    auto *picker = qobject_cast<QDateEdit *>(object);
    return picker ? new TAccessibleDatePicker(picker) : nullptr;
}

} // namespace

TDateTimePicker::TDateTimePicker(QWidget *parent) : QDateEdit(parent)
{
    // Before the picker's first use: Qt fixes a control's interface then.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(DatePickerFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setCalendarPopup(true);
    setDisplayFormat(DisplayFormat(QLocale()));
    connect(this, &QDateEdit::dateChanged, this, &TDateTimePicker::dateEdited);
    // With no numeric value there is no value change to announce: a screen
    // reader hears of a new date as a change of the text.
    m_announcedText = text();
    connect(this, &QDateEdit::dateChanged, this, [this] {
        const QString shown = text();
        if (QAccessible::isActive() && shown != m_announcedText) {
            QAccessibleTextUpdateEvent event(this, 0, m_announcedText, shown);
            QAccessible::updateAccessibility(&event);
        }
        m_announcedText = shown;
    });
}

QCalendarWidget *TDateTimePicker::Calendar()
{
    if (!m_calendar) {
        m_calendar = calendarWidget();
        // Turning the drop-down calendar's page moves the date along with it,
        // so the date shown is always the one the calendar shows; QDateEdit
        // alone would only follow a click.
        connect(m_calendar, &QCalendarWidget::currentPageChanged, this, &TDateTimePicker::calendarPageTurned);
    }
    return m_calendar;
}

void TDateTimePicker::mousePressEvent(QMouseEvent *event)
{
    Calendar();
    QDateEdit::mousePressEvent(event);
}

void TDateTimePicker::SetDateTime(const QDateTime &value)
{
    m_writing = true;
    setDate(value.date());
    m_writing = false;
}

QDate TDateTimePicker::Date() const
{
    return date();
}

QString TDateTimePicker::DisplayFormat(const QLocale &locale)
{
    // Qt offers no way to ask for a four-digit year in the short format, so
    // every run of "y" outside quotes becomes "yyyy".
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QString widened;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            widened += c;
            ++i;
        } else if (!quoted && c == u'y') {
            while (i < format.size() && format.at(i) == u'y')
                ++i;
            widened += QStringLiteral("yyyy");
        } else {
            widened += c;
            ++i;
        }
    }
    return widened;
}

void TDateTimePicker::ShowCalendar()
{
    // QDateEdit opens its calendar only for a press on its drop-down arrow
    // and offers no call for it, so the press is made here. The arrow is
    // found the way QDateEdit finds it (as an editable combo box's arrow).
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QPointF at = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(this, &press);
}

bool TDateTimePicker::CalendarShown() const
{
    return m_calendar && m_calendar->window()->isVisible();
}

void TDateTimePicker::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // Alt+Down and F4 are the desktop keys that open a drop-down.
    if ((key == Qt::Key_F4 && modifiers == Qt::NoModifier)
        || ((key == Qt::Key_Down || key == Qt::Key_Up) && modifiers == Qt::AltModifier)) {
        if (key != Qt::Key_Up)
            ShowCalendar();
        event->accept();
        return;
    }
    // QDateEdit steps the focused part for the arrow and page keys whatever
    // modifiers are held; only the plain keys are meant to step it.
    const bool stepKey
        = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    if (stepKey && modifiers != Qt::NoModifier) {
        event->ignore();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

void TDateTimePicker::dateEdited()
{
    if (!m_writing)
        emit OnChange();
}

void TDateTimePicker::calendarPageTurned(int year, int month)
{
    if (m_writing)
        return;
    // Picking a day of another month turns the page before it reports the
    // pick; that page turn is not a change of its own.
    const QDate picked = m_calendar->selectedDate();
    if (picked.year() == year && picked.month() == month)
        return;
    const QDate current = date();
    const QDate first(year, month, 1);
    if (!first.isValid() || (current.year() == year && current.month() == month))
        return;
    setDate(QDate(year, month, std::min(current.day(), first.daysInMonth())));
    // Keep the calendar's selection on the day the picker now shows.
    m_calendar->setSelectedDate(date());
}
