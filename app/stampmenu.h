#pragma once

#include <QObject>

#include <functional>

class QKeySequence;
class QMenu;
class QWidget;
class TNamedStampMenu;
class TStampOutputs;

// The stamp menu of the window: コピー, 透過コピー, the PNG saves, 書き出し…
// and PDFに押印…, each with its keys on the whole window, and from the
// menu's first opening the 印影 submenu. The menu only offers them: the
// copy button's handler, TStampOutputs and TNamedStampMenu do the work.
class TStampMenu final : public QObject
{
    Q_OBJECT

public:
    // window owns the shortcuts and parents the menu; copy is the copy
    // button's own handler. The window keeps outputs and namedStamps for as
    // long as the menu lives.
    TStampMenu(QWidget *window, std::function<void()> copy, TStampOutputs &outputs, TNamedStampMenu &namedStamps);
    Q_DISABLE_COPY_MOVE(TStampMenu)

    QMenu *Menu() const { return m_menu; }
    // Opens the menu on the widget by right-click, the Menu key or Shift+F10.
    void AttachTo(QWidget *widget);

    // 印影 ▸ …: added on the menu's first opening, last, after a separator.
    QMenu *StampsMenu();

private:
    void addItem(const QString &caption, const QKeySequence &keys, const std::function<void()> &handler);

    QWidget *m_window = nullptr;
    TNamedStampMenu &m_namedStamps;
    QMenu *m_menu = nullptr;
    QMenu *m_stamps = nullptr;
};
