#include "widgets/combobox.h"

TComboBox::TComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    // activated is emitted for user choices only (mouse, keys, wheel).
    connect(this, &QComboBox::activated, this, &TComboBox::userSelected);
}

int TComboBox::IndexOf(const QString &text) const
{
    if (text.isEmpty())
        return -1;
    // MatchFixedString compares whole strings without regard to case.
    return findText(text, Qt::MatchFixedString);
}

int TComboBox::ItemIndex() const
{
    return currentIndex();
}

void TComboBox::SetItemIndex(int index)
{
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

QString TComboBox::Text() const
{
    return currentIndex() >= 0 ? currentText() : QString();
}

int TComboBox::Count() const
{
    return count();
}

int TComboBox::Add(const QString &text)
{
    // QComboBox selects the first item put into an empty list; this list
    // selects nothing until told to, so that adding never looks like a choice.
    const int selected = currentIndex();
    addItem(text);
    setCurrentIndex(selected);
    return count() - 1;
}

void TComboBox::Delete(int index)
{
    if (index < 0 || index >= count())
        return;
    const bool wasSelected = index == currentIndex();
    removeItem(index);
    if (wasSelected)
        setCurrentIndex(-1);
}

void TComboBox::Assign(const QStringList &items)
{
    clear();
    addItems(items);
    setCurrentIndex(-1);
}

void TComboBox::SetReportsSelect(bool reportsSelect)
{
    m_reportsSelect = reportsSelect;
}

bool TComboBox::ReportsSelect() const
{
    return m_reportsSelect;
}

void TComboBox::userSelected()
{
    if (m_reportsSelect)
        emit OnSelect();
    else
        emit OnChange();
}
