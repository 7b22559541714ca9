#include "platform/datetimepicker.h"

#include <QCalendarWidget>
#include <QLocale>

#include <algorithm>

TDateTimePicker::TDateTimePicker(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(DisplayFormat(QLocale()));
    connect(this, &QDateEdit::dateChanged, this, &TDateTimePicker::dateEdited);
    // Turning the drop-down calendar's page moves the date along with it, as
    // the original picker did; QDateEdit alone would only follow a click.
    connect(calendarWidget(), &QCalendarWidget::currentPageChanged, this,
            &TDateTimePicker::calendarPageTurned);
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
    const QDate picked = calendarWidget()->selectedDate();
    if (picked.year() == year && picked.month() == month)
        return;
    const QDate current = date();
    const QDate first(year, month, 1);
    if (!first.isValid() || (current.year() == year && current.month() == month))
        return;
    setDate(QDate(year, month, std::min(current.day(), first.daysInMonth())));
    // Keep the calendar's selection on the day the picker now shows.
    calendarWidget()->setSelectedDate(date());
}
