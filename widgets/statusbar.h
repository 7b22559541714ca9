#pragma once

#include <QStatusBar>

class QLabel;

// A status bar with one simple panel that holds a single line of text.
class TStatusBar final : public QStatusBar
{
    Q_OBJECT

public:
    explicit TStatusBar(QWidget *parent = nullptr);

    QString SimpleText() const;
    void SetSimpleText(const QString &text);

private:
    QLabel *m_panel;
};
