#include "namedstampmenu.h"

#include "app/stampdialogs.h"
#include "state/soraminesettings.h"
#include "state/stamptemplates.h"
#include "widgets/errordisplay.h"

#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

namespace {

// A name in a menu shows its "&" as written, not as a mnemonic.
QString menuText(const QString &name)
{
    return QString(name).replace(u'&', QStringLiteral("&&"));
}

} // namespace

TNamedStampMenu::TNamedStampMenu(TEnvironment environment) : QObject(environment.Window), m_env(std::move(environment))
{}

QMenu *TNamedStampMenu::AddTo(QMenu *parent)
{
    if (m_menu)
        return m_menu;
    m_menu = parent->addMenu(QStringLiteral("印影(&I)"));
    m_menu->setObjectName(QStringLiteral("StampsMenu"));
    m_menu->setAccessibleName(QStringLiteral("印影"));
    m_menu->setFont(parent->font());
    connect(m_menu, &QMenu::aboutToShow, this, [this] { Guarded([this] { fill(); }); });
    return m_menu;
}

void TNamedStampMenu::fill()
{
    m_menu->clear();
    const QStringList names = ListNamedStamps(m_env.Controls->StampsFolder());
    // A mark that said "this is the stamp you see" after an edit would be
    // wrong: the mark goes once the window's stamp is no longer that one,
    // and comes back if the edit is undone by hand.
    const bool unchanged = !m_stampName.isEmpty() && m_env.Controls->CurrentStamp() == m_stampShown;
    for (const QString &name : names) {
        QAction *action = m_menu->addAction(menuText(name));
        action->setData(name);
        action->setCheckable(true);
        action->setChecked(unchanged && name == m_stampName);
        connect(action, &QAction::triggered, this, [this, name] { Guarded([this, name] { LoadStampClick(name); }); });
    }
    if (names.isEmpty())
        m_menu->addAction(QStringLiteral("(保存された印影はありません)"))->setEnabled(false);
    m_menu->addSeparator();
    const auto add = [this](const QString &caption, void (TNamedStampMenu::*handler)()) {
        QAction *action = m_menu->addAction(caption);
        connect(action, &QAction::triggered, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
        return action;
    };
    add(QStringLiteral("名前を付けて保存(&A)…"), &TNamedStampMenu::SaveStampClick);
    add(QStringLiteral("削除(&D)…"), &TNamedStampMenu::DeleteStampClick)->setEnabled(!names.isEmpty());
    m_menu->addSeparator();
    add(QStringLiteral("データ印を作る(&M)…"), &TNamedStampMenu::MakeDataStampClick);
}

int TNamedStampMenu::runDialog(QDialog &dialog) const
{
    return m_env.RunDialog ? m_env.RunDialog(dialog) : dialog.exec();
}

bool TNamedStampMenu::confirm(const QString &title, const QString &question) const
{
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No, m_env.Window);
    box.setObjectName(QStringLiteral("StampConfirm"));
    box.setAccessibleName(title);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return runDialog(box) == QMessageBox::Yes;
}

void TNamedStampMenu::LoadStampClick(const QString &name)
{
    const TNamedStamp stamp = LoadNamedStamp(m_env.Controls->StampsFolder(), name);
    m_env.Controls->LoadStamp(stamp);
    // Its size becomes the export choice, kept in the settings file as if
    // the user had chosen it in 書き出し….
    m_env.Settings->Export.Options.SizeMm = stamp.SizeMm;
    m_env.Settings->ExportUsed = true;
    remember(stamp.Name);
}

void TNamedStampMenu::remember(const QString &name)
{
    m_stampName = name;
    m_stampShown = m_env.Controls->CurrentStamp();
}

void TNamedStampMenu::SaveStampClick()
{
    const QString folder = m_env.Controls->StampsFolder();
    QString name = m_stampName;
    for (;;) {
        TStampFormDialog dialog(QStringLiteral("名前を付けて保存"), QStringLiteral("SaveStampDialog"), m_env.Window);
        QLineEdit *edit = dialog.AddLineEdit(QStringLiteral("印影の名前(&N):"), QStringLiteral("StampName"),
                                             QStringLiteral("印影の名前"), name);
        if (runDialog(dialog) != QDialog::Accepted)
            return;
        // As the stamps folder keeps it, so that the question below knows a
        // name typed with combining marks for the stamp it replaces.
        name = edit->text().normalized(QString::NormalizationForm_C);
        if (const QString problem = StampNameProblem(name); !problem.isEmpty()) {
            ShowError(problem);
            continue;
        }
        if (ListNamedStamps(folder).contains(name)
            && !confirm(QStringLiteral("名前を付けて保存"),
                        QStringLiteral("印影「%1」はもうあります。置き換えますか?").arg(name)))
            continue;
        break;
    }
    TNamedStamp stamp = m_env.Controls->CurrentStamp();
    stamp.Name = name;
    stamp.SizeMm = m_env.Settings->Export.Options.SizeMm;
    SaveNamedStamp(folder, stamp);
    remember(name);
}

void TNamedStampMenu::DeleteStampClick()
{
    const QString folder = m_env.Controls->StampsFolder();
    const QStringList names = ListNamedStamps(folder);
    if (names.isEmpty())
        return;
    TStampFormDialog dialog(QStringLiteral("印影の削除"), QStringLiteral("DeleteStampDialog"), m_env.Window);
    QComboBox *choice = dialog.AddComboBox(QStringLiteral("削除する印影(&S):"), QStringLiteral("StampChoice"),
                                           QStringLiteral("削除する印影"), names, m_stampName);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    const QString name = choice->currentText();
    if (!confirm(QStringLiteral("印影の削除"), QStringLiteral("印影「%1」を削除しますか?").arg(name)))
        return;
    DeleteNamedStamp(folder, name);
    if (m_stampName == name)
        m_stampName.clear();
}

QString TNamedStampMenu::dataStampFace() const
{
    const QStringList fonts = m_env.Controls->FontNames();
    // The face of the last データ印, while it is still installed.
    const TSoramineSettings &settings = *m_env.Settings;
    if (settings.DataStampUsed && fonts.contains(settings.DataStampFont))
        return settings.DataStampFont;
    const QStringList japanese = m_env.JapaneseFamilies ? m_env.JapaneseFamilies()
                                                        : QFontDatabase::families(QFontDatabase::Japanese);
    return DataStampFace(fonts, japanese, m_env.Controls->SelectedFontName());
}

void TNamedStampMenu::MakeDataStampClick()
{
    IStampControls &controls = *m_env.Controls;
    TSoramineSettings &settings = *m_env.Settings;
    // The texts of the last データ印 made, else an example of each row.
    const QString lastTop = settings.DataStampUsed ? settings.DataStampTop : QStringLiteral("受付");
    const QString lastBottom = settings.DataStampUsed ? settings.DataStampBottom : QStringLiteral("総務部");
    TStampFormDialog dialog(QStringLiteral("データ印を作る"), QStringLiteral("DataStampDialog"), m_env.Window);
    QLineEdit *top = dialog.AddLineEdit(QStringLiteral("上の文字(&U):"), QStringLiteral("DataStampTop"),
                                        QStringLiteral("上の文字"), lastTop);
    QLineEdit *bottom = dialog.AddLineEdit(QStringLiteral("下の文字(&L):"), QStringLiteral("DataStampBottom"),
                                           QStringLiteral("下の文字"), lastBottom);
    QComboBox *face = dialog.AddComboBox(QStringLiteral("フォント(&F):"), QStringLiteral("DataStampFont"),
                                         QStringLiteral("フォント"), controls.FontNames(), dataStampFace());
    // Made at OK: a row too long for the ring is refused with the dialog
    // still open on what was typed.
    TNamedStamp stamp;
    dialog.SetAcceptCheck([&] {
        stamp = MakeDataStamp(QStringLiteral("データ印"), top->text(), bottom->text(), face->currentText(),
                              [&controls](QStringView pattern) { return controls.FormatDate(pattern); });
    });
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    // Offered again next time, in this run and the next.
    if (FitsOnOneLine(top->text()) && FitsOnOneLine(bottom->text()) && FitsOnOneLine(face->currentText())) {
        settings.DataStampTop = top->text();
        settings.DataStampBottom = bottom->text();
        settings.DataStampFont = face->currentText();
        settings.DataStampUsed = true;
    }
    // Made at the size the export choice has, which the loading keeps.
    stamp.SizeMm = settings.Export.Options.SizeMm;
    controls.LoadStamp(stamp);
}
