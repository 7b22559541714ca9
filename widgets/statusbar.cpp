#include "widgets/statusbar.h"

#include <QLabel>

TStatusBar::TStatusBar(QWidget *parent) : QStatusBar(parent), m_panel(new QLabel(this))
{
    // The window cannot be resized, so a size grip would only mislead.
    setSizeGripEnabled(false);
    m_panel->setObjectName(QStringLiteral("SimplePanel"));
    // A permanent widget, unlike showMessage(), is not wiped by status tips.
    addWidget(m_panel, 1);
}

QString TStatusBar::SimpleText() const
{
    return m_panel->text();
}

void TStatusBar::SetSimpleText(const QString &text)
{
    m_panel->setText(text);
}
