#include "stampmenu.h"

#include "app/namedstampmenu.h"
#include "app/stampoutputs.h"
#include "widgets/errordisplay.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

TStampMenu::TStampMenu(QWidget *window, std::function<void()> copy, TStampOutputs &outputs,
                       TNamedStampMenu &namedStamps)
    : QObject(window), m_window(window), m_namedStamps(namedStamps)
{
    m_menu = new QMenu(m_window);
    m_menu->setObjectName(QStringLiteral("StampMenu"));
    // A popup is a window of its own and takes no font from the form.
    m_menu->setFont(m_window->font());
    TStampOutputs *out = &outputs;
    addItem(QStringLiteral("コピー"), QKeySequence(Qt::CTRL | Qt::Key_C), std::move(copy));
    addItem(QStringLiteral("透過コピー"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
            [out] { out->CopyTransparentClick(); });
    addItem(QStringLiteral("PNGで保存…"), QKeySequence(Qt::CTRL | Qt::Key_S), [out] { out->SavePngClick(false); });
    addItem(QStringLiteral("透過PNGで保存…"), QKeySequence(), [out] { out->SavePngClick(true); });
    m_menu->addSeparator();
    addItem(QStringLiteral("書き出し…"), QKeySequence(Qt::CTRL | Qt::Key_E), [out] { out->ExportClick(); });
    addItem(QStringLiteral("PDFに押印…"), QKeySequence(), [out] { out->StampPdfClick(); });
    connect(m_menu, &QMenu::aboutToShow, this, [this] { StampsMenu(); });
}

QMenu *TStampMenu::StampsMenu()
{
    if (!m_stamps) {
        m_menu->addSeparator();
        m_stamps = m_namedStamps.AddTo(m_menu);
    }
    return m_stamps;
}

void TStampMenu::addItem(const QString &caption, const QKeySequence &keys, const std::function<void()> &handler)
{
    QAction *action = m_menu->addAction(caption);
    action->setShortcut(keys);
    // On the window as well, so the keys work from every page with no menu
    // open. A text box with the focus claims Ctrl+C for its own copy before
    // a window shortcut sees it.
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    m_window->addAction(action);
    connect(action, &QAction::triggered, this, [handler] { Guarded(handler); });
}

// May be called for several widgets, which then share the one menu. Qt reports the position in the
// widget's own coordinates, while popup() wants screen ones.
void TStampMenu::AttachTo(QWidget *widget)
{
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(widget, &QWidget::customContextMenuRequested, this,
            [this, widget](const QPoint &at) { m_menu->popup(widget->mapToGlobal(at)); });
    // Qt turns only the Menu key into a context menu request under X11.
    auto *shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), widget, nullptr, nullptr, Qt::WidgetShortcut);
    // A key press has no mouse position, so the menu opens at the widget's centre.
    connect(shiftF10, &QShortcut::activated, this,
            [this, widget] { m_menu->popup(widget->mapToGlobal(widget->rect().center())); });
}
