#pragma once

#include <QComboBox>
#include <QStringList>

// A drop-down list (no free text). Programmatic changes fire nothing; only a
// selection by the user is reported.
class TComboBox final : public QComboBox
{
    Q_OBJECT

public:
    explicit TComboBox(QWidget *parent = nullptr);

    // Index of the first item equal to `text` without regard to case; -1 when
    // there is none or `text` is empty.
    int IndexOf(const QString &text) const;
    int ItemIndex() const;
    // -1 or an index out of range selects nothing. Fires nothing.
    void SetItemIndex(int index);
    // The selected item's text, empty when nothing is selected.
    QString Text() const;
    int Count() const;
    // Appends an item and returns its index; the selection stays as it was.
    int Add(const QString &text);
    // Removes an item (an index out of range is ignored). Removing the
    // selected item leaves nothing selected. Fires nothing.
    void Delete(int index);
    // Replaces every item; nothing is selected afterwards. Fires nothing.
    void Assign(const QStringList &items);

    // Which one event a selection by the user fires: OnSelect when set,
    // OnChange (the default) otherwise. Chosen by whoever wires the list, so
    // a further observer of either signal changes nothing.
    void SetReportsSelect(bool reportsSelect);
    bool ReportsSelect() const;

signals:
    // Exactly one of them fires for each selection by the user.
    void OnSelect();
    void OnChange();

private:
    void userSelected();

    bool m_reportsSelect = false;
};
