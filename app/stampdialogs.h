#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>
#include <utility>

class QComboBox;
class QFormLayout;
class QLineEdit;

// The small forms of the 印影 menu: a few labelled fields over OK and
// キャンセル. Each field is reached by the mnemonic of its label, Tab goes
// top to bottom and then to the buttons, Enter is OK and Escape cancels.
class TStampFormDialog final : public QDialog
{
    Q_OBJECT

public:
    TStampFormDialog(const QString &title, const QString &objectName, QWidget *parent);

    // caption carries the mnemonic ("名前(&N):"); accessibleName is what a
    // screen reader calls the field.
    QLineEdit *AddLineEdit(const QString &caption, const QString &objectName, const QString &accessibleName,
                           const QString &text);
    QComboBox *AddComboBox(const QString &caption, const QString &objectName, const QString &accessibleName,
                           const QStringList &items, const QString &current);

    // Run at OK, before the dialog closes. What it throws is shown through
    // the standard error display and the dialog stays open on what the
    // user typed, to be mended rather than typed again.
    void SetAcceptCheck(std::function<void()> check) { m_acceptCheck = std::move(check); }
    void accept() override;

private:
    void addField(const QString &caption, QWidget *field);

    QFormLayout *m_form = nullptr;
    QList<QWidget *> m_fields; // in the order Tab visits them, before the buttons
    QWidget *m_ok = nullptr;
    QWidget *m_cancel = nullptr;
    std::function<void()> m_acceptCheck;
};
