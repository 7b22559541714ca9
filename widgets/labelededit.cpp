#include "widgets/labelededit.h"

#include <QEvent>

#include <limits>

namespace {

constexpr int kLabelSpacing = 3;

} // namespace

// The caption of a TLabeledEdit. Its font arrives from the parent after the
// edit's own, and QLabel settles its new size only in its own handler, so the
// label asks the edit to place it once that handler has run.
class TEditLabel final : public QLabel
{
public:
    TEditLabel(QWidget *parent, TLabeledEdit *edit) : QLabel(parent), m_edit(edit) {}

protected:
    bool event(QEvent *event) override
    {
        const bool result = QLabel::event(event);
        if ((event->type() == QEvent::FontChange || event->type() == QEvent::Polish) && m_edit)
            m_edit->placeLabel();
        return result;
    }

private:
    QPointer<TLabeledEdit> m_edit;
};

TLabeledEdit::TLabeledEdit(QWidget *parent) : QLineEdit(parent), m_label(new TEditLabel(parent, this))
{
    // The text box edits an item's whole text, which a file may make longer
    // than a line edit's default limit; a cut text would be written back.
    setMaxLength(std::numeric_limits<int>::max());
    m_label->setObjectName(QStringLiteral("EditLabel"));
    m_label->setBuddy(this);
    connect(this, &QLineEdit::textChanged, this, &TLabeledEdit::OnChange);
    placeLabel();
}

TLabeledEdit::~TLabeledEdit()
{
    // The label belongs to the parent, which may outlive this edit.
    delete m_label;
}

QString TLabeledEdit::Text() const
{
    return text();
}

void TLabeledEdit::SetText(const QString &text)
{
    // QLineEdit emits textChanged only when the text really differs.
    setText(text);
}

QString TLabeledEdit::labelText() const
{
    return m_label ? m_label->text() : QString();
}

void TLabeledEdit::setLabelText(const QString &text)
{
    if (!m_label)
        return;
    m_label->setText(text);
    placeLabel();
}

bool TLabeledEdit::event(QEvent *event)
{
    const bool result = QLineEdit::event(event);
    if (!m_label)
        return result;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        placeLabel();
        break;
    case QEvent::ParentChange:
        m_label->setParent(parentWidget());
        m_label->setVisible(parentWidget() && !isHidden());
        placeLabel();
        break;
    case QEvent::ShowToParent:
        // Without a parent the label would become a window of its own.
        if (m_label->parentWidget())
            m_label->show();
        break;
    case QEvent::HideToParent:
        m_label->hide();
        break;
    case QEvent::EnabledChange:
        m_label->setEnabled(isEnabled());
        break;
    default:
        break;
    }
    return result;
}

void TLabeledEdit::placeLabel()
{
    // An unpolished label has not been shown yet: it is placed when it is
    // polished, in the font it will show in, not in each one before.
    if (!m_label || !m_label->testAttribute(Qt::WA_WState_Polished))
        return;
    m_label->adjustSize();
    m_label->move(x(), y() - m_label->height() - kLabelSpacing);
}
