#include "stampdialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TStampFormDialog::TStampFormDialog(const QString &title, const QString &objectName, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(title);
    setAccessibleName(title);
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
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    layout->addWidget(buttons);
}

namespace {

QLabel *buddyLabel(const QString &caption, QWidget *field, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setBuddy(field);
    return label;
}

} // namespace

QLineEdit *TStampFormDialog::AddLineEdit(const QString &caption, const QString &objectName,
                                         const QString &accessibleName, const QString &text)
{
    auto *edit = new QLineEdit(text, this);
    edit->setObjectName(objectName);
    edit->setAccessibleName(accessibleName);
    edit->selectAll();
    m_form->addRow(buddyLabel(caption, edit, this), edit);
    // Fields in the order they were added, then the buttons.
    if (m_last)
        QWidget::setTabOrder(m_last, edit);
    QWidget::setTabOrder(edit, m_ok);
    m_last = edit;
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
    combo->setCurrentIndex(std::max(0, int(items.indexOf(current))));
    m_form->addRow(buddyLabel(caption, combo, this), combo);
    if (m_last)
        QWidget::setTabOrder(m_last, combo);
    QWidget::setTabOrder(combo, m_ok);
    m_last = combo;
    return combo;
}
