/*
 * Builds a modal-style form whose rows are added after construction, above a fixed OK and キャンセル
 * pair. The constructor creates the buttons and an empty form layout; each later call that adds an
 * edit or combo box passes through addField, which labels it and rebuilds the Tab chain. Both
 * adders return the widget, so the caller can read its value. OK closes the form only once the
 * accept check, if set, has passed.
 */
#include "stampdialogs.h"

#include "widgets/errordisplay.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

TStampFormDialog::TStampFormDialog(const QString &title, const QString &objectName, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(title);
    setAccessibleName(title);
    // A dialog is a window and does not inherit its parent's font by itself.
    if (parent)
        setFont(parent->font());
    m_form = new QFormLayout;
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("StampDialogOk"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setText(QStringLiteral("キャンセル"));
    cancel->setObjectName(QStringLiteral("StampDialogCancel"));
    m_ok = ok;
    m_cancel = cancel;
    // accept() is virtual, so this connection reaches the override below and its check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    layout->addWidget(buttons);
}

void TStampFormDialog::addField(const QString &caption, QWidget *field)
{
    auto *label = new QLabel(caption, this);
    label->setBuddy(field);
    m_form->addRow(label, field);
    // The buttons were made first; Tab goes through the fields, then OK, then キャンセル.
    if (m_fields.isEmpty())
        field->setFocus();
    m_fields << field;
    QList<QWidget *> order = m_fields;
    // Adding a second field links first to second, second to OK, and OK to キャンセル.
    order << m_ok << m_cancel;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

QLineEdit *TStampFormDialog::AddLineEdit(const QString &caption, const QString &objectName,
                                         const QString &accessibleName, const QString &text)
{
    auto *edit = new QLineEdit(text, this);
    edit->setObjectName(objectName);
    edit->setAccessibleName(accessibleName);
    // Typing then replaces the prefilled text.
    edit->selectAll();
    addField(caption, edit);
    return edit;
}

QComboBox *TStampFormDialog::AddComboBox(const QString &caption, const QString &objectName,
                                         const QString &accessibleName, const QStringList &items,
                                         const QString &current)
{
    auto *combo = new QComboBox(this);
    combo->setObjectName(objectName);
    combo->setAccessibleName(accessibleName);
    combo->addItems(items);
    // A current value missing from items gives -1, raised to 0: the first item is chosen.
    combo->setCurrentIndex(std::max(0, int(items.indexOf(current))));
    addField(caption, combo);
    return combo;
}

void TStampFormDialog::accept()
{
    // The guard is this handler's boundary: nothing the check throws
    // reaches the event loop.
    if (m_acceptCheck && !Guarded(m_acceptCheck))
        return;
    // The qualified call closes the dialog; a plain accept() would recurse.
    QDialog::accept();
}
