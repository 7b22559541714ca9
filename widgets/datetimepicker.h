#pragma once

#include <QDate>
#include <QDateEdit>
#include <QDateTime>

class QCalendarWidget;

// A date picker with a drop-down calendar, in the locale's short date form.
// Only the user's changes are reported; writes from code fire nothing.
// Up/Down and PageUp/PageDown step the focused part of the date; Alt+Down and
// F4 open the calendar, Escape closes it, and no other key steps a part.
class TDateTimePicker final : public QDateEdit
{
    Q_OBJECT

public:
    explicit TDateTimePicker(QWidget *parent = nullptr);

    // Shows the date part of `value`. Fires nothing.
    void SetDateTime(const QDateTime &value);
    QDate Date() const;

    // The locale's short date format with the year widened to four digits,
    // so that every date shown reads back as the same date.
    static QString DisplayFormat(const QLocale &locale);

    // Opens the drop-down calendar, as Alt+Down and F4 do.
    void ShowCalendar();
    bool CalendarShown() const;
    // The drop-down calendar, made on its first use: few runs open it, and
    // making it (with the icons of its arrows) was a twelfth of the start.
    QCalendarWidget *Calendar();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // A press on the drop-down arrow opens the calendar: it is made first,
    // so that it reports its page turns from the start.
    void mousePressEvent(QMouseEvent *event) override;

signals:
    // After every change by the user (typing, stepping, choosing a day or
    // turning the calendar's page), with the new date already in place.
    void OnChange();

private:
    void dateEdited();
    void calendarPageTurned(int year, int month);

    QCalendarWidget *m_calendar = nullptr; // once made
    bool m_writing = false;
    QString m_announcedText; // the date as screen readers last heard it
};
