#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

// A one-line edit with its caption label. The label lives beside the edit in
// the same parent, left aligned with it and ending 3 pixels above it, and
// follows the edit when it moves, changes font or is hidden.
class TLabeledEdit final : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString labelText READ labelText WRITE setLabelText)

public:
    explicit TLabeledEdit(QWidget *parent = nullptr);
    ~TLabeledEdit() override;

    QString Text() const;
    // Fires OnChange once when `text` differs from the current text.
    void SetText(const QString &text);

    QLabel *EditLabel() const { return m_label; }
    QString labelText() const;
    void setLabelText(const QString &text);

signals:
    // Once per change of the text, programmatic or by the user, synchronously.
    void OnChange();

protected:
    bool event(QEvent *event) override;

private:
    friend class TEditLabel;
    void placeLabel();

    QPointer<QLabel> m_label;
};
