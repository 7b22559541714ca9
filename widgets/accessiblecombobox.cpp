#include "widgets/accessiblecombobox.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>

namespace {

// Qt's own combo-box interface is private to Qt Widgets and, on Linux, takes
// the current text as the name. This one does what Qt's does (the drop-down
// list as the one child, with the items under it; the press and open
// actions; the current text as the value) and names the list by its
// accessible name. Our lists are never editable, so there is no text child.
class TAccessibleComboBox final : public QAccessibleWidget
{
public:
    explicit TAccessibleComboBox(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return comboBox()->currentText();
        return QAccessibleWidget::text(t);
    }

    // The list view's own interface brings the items, their selection and
    // their names; its parent is this combo box again.
    int childCount() const override { return 1; }

    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(comboBox()->view()) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == comboBox()->view() ? 0 : -1;
    }

    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    // Both open the list, or close it when it is open.
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    QString localizedActionDescription(const QString &actionName) const override
    {
        if (actionName == showMenuAction() || actionName == pressAction())
            return QComboBox::tr("Open the combo box selection popup");
        return QString();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName != showMenuAction() && actionName != pressAction())
            return;
        if (comboBox()->view()->isVisible())
            comboBox()->hidePopup();
        else
            comboBox()->showPopup();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QComboBox *comboBox() const { return static_cast<QComboBox *>(widget()); }
};

QAccessibleInterface *ComboBoxFactory(const QString &className, QObject *object)
{
    if (className != u"TComboBox" && className != u"TColorBox")
        return nullptr;
    auto *combo = qobject_cast<QComboBox *>(object);
    return combo ? new TAccessibleComboBox(combo) : nullptr;
}

} // namespace

void InstallAccessibleComboBoxes()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(ComboBoxFactory);
}
