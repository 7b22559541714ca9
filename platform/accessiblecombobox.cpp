/*
 * Makes combo boxes of two class names report their current text as their accessible value. The
 * installed factory is offered an object and wraps a match in the interface class.
 */
#include "platform/accessiblecombobox.h"

#include <QAccessibleWidget>
#include <QComboBox>

namespace {

class TAccessibleComboBox final : public QAccessibleWidget
{
public:
    explicit TAccessibleComboBox(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<const QComboBox *>(widget())->currentText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *ComboBoxFactory(const QString &className, QObject *object)
{
    // Null leaves the object to Qt's other factories, so a plain QComboBox keeps its stock
    // interface.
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
