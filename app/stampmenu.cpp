#include "stampmenu.h"

#include "app/filesloader.h"
#include "app/stampdialogs.h"
#include "state/soraminesettings.h"
#include "state/stamptemplates.h"
#include "system/clipboard.h"
#include "widgets/errordisplay.h"
#include "formats/pngfile.h"
#include "stamp/vectorstamp.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QStandardPaths>
#include <QWidget>


TStampMenu::TStampMenu(TEnvironment environment) : QObject(environment.Window), m_env(std::move(environment))
{
    m_menu = new QMenu(m_env.Window);
    m_menu->setObjectName(QStringLiteral("StampMenu"));
    // A popup is a window of its own and takes no font from the form.
    m_menu->setFont(m_env.Window->font());
    addItem(QStringLiteral("コピー"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { m_env.Copy(); });
    addItem(QStringLiteral("透過コピー"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] { CopyTransparentClick(); });
    addItem(QStringLiteral("PNGで保存…"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SavePngClick(false); });
    addItem(QStringLiteral("透過PNGで保存…"), QKeySequence(), [this] { SavePngClick(true); });
    m_menu->addSeparator();
    addItem(QStringLiteral("書き出し…"), QKeySequence(Qt::CTRL | Qt::Key_E), [this] { ExportClick(); });
    addItem(QStringLiteral("PDFに押印…"), QKeySequence(), [this] { StampPdfClick(); });
    connect(m_menu, &QMenu::aboutToShow, this, [this] { StampsMenu(); });
}

// ------------------------------------------------------------ 印影

namespace {

// A name in a menu shows its "&" as written, not as a mnemonic.
QString menuText(const QString &name)
{
    return QString(name).replace(u'&', QStringLiteral("&&"));
}

} // namespace

QMenu *TStampMenu::StampsMenu()
{
    if (m_stamps)
        return m_stamps;
    m_menu->addSeparator();
    m_stamps = m_menu->addMenu(QStringLiteral("印影(&I)"));
    m_stamps->setObjectName(QStringLiteral("StampsMenu"));
    m_stamps->setAccessibleName(QStringLiteral("印影"));
    m_stamps->setFont(m_menu->font());
    connect(m_stamps, &QMenu::aboutToShow, this, [this] { Guarded([this] { fillStampsMenu(); }); });
    return m_stamps;
}

void TStampMenu::fillStampsMenu()
{
    m_stamps->clear();
    const QStringList names = ListNamedStamps(m_env.StampsFolder());
    for (const QString &name : names) {
        QAction *action = m_stamps->addAction(menuText(name));
        action->setData(name);
        connect(action, &QAction::triggered, this, [this, name] { Guarded([this, name] { LoadStampClick(name); }); });
    }
    if (names.isEmpty())
        m_stamps->addAction(QStringLiteral("(保存された印影はありません)"))->setEnabled(false);
    m_stamps->addSeparator();
    const auto add = [this](const QString &caption, void (TStampMenu::*handler)()) {
        QAction *action = m_stamps->addAction(caption);
        connect(action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
        return action;
    };
    add(QStringLiteral("名前を付けて保存(&A)…"), &TStampMenu::SaveStampClick);
    add(QStringLiteral("削除(&D)…"), &TStampMenu::DeleteStampClick)->setEnabled(!names.isEmpty());
    m_stamps->addSeparator();
    add(QStringLiteral("データ印を作る(&M)…"), &TStampMenu::MakeDataStampClick);
}

int TStampMenu::runDialog(QDialog &dialog) const
{
    return m_env.RunDialog ? m_env.RunDialog(dialog) : dialog.exec();
}

bool TStampMenu::confirm(const QString &title, const QString &question) const
{
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No, m_env.Window);
    box.setObjectName(QStringLiteral("StampConfirm"));
    box.setAccessibleName(title);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return runDialog(box) == QMessageBox::Yes;
}

void TStampMenu::LoadStampClick(const QString &name)
{
    const TNamedStamp stamp = LoadNamedStamp(m_env.StampsFolder(), name);
    m_env.LoadStamp(stamp);
    // Its size becomes the export choice, kept in the settings file as if
    // the user had chosen it in 書き出し….
    m_settings.Export.Options.SizeMm = stamp.SizeMm;
    m_settings.ExportUsed = true;
    m_stampName = stamp.Name;
}

void TStampMenu::SaveStampClick()
{
    const QString folder = m_env.StampsFolder();
    QString name = m_stampName;
    for (;;) {
        TStampFormDialog dialog(QStringLiteral("名前を付けて保存"), QStringLiteral("SaveStampDialog"), m_env.Window);
        QLineEdit *edit = dialog.AddLineEdit(QStringLiteral("印影の名前(&N):"), QStringLiteral("StampName"),
                                             QStringLiteral("印影の名前"), name);
        if (runDialog(dialog) != QDialog::Accepted)
            return;
        name = edit->text();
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
    TNamedStamp stamp = m_env.CurrentStamp();
    stamp.Name = name;
    stamp.SizeMm = m_settings.Export.Options.SizeMm;
    SaveNamedStamp(folder, stamp);
    m_stampName = name;
}

void TStampMenu::DeleteStampClick()
{
    const QString folder = m_env.StampsFolder();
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

void TStampMenu::MakeDataStampClick()
{
    const QStringList fonts = m_env.Fonts();
    TStampFormDialog dialog(QStringLiteral("データ印を作る"), QStringLiteral("DataStampDialog"), m_env.Window);
    QLineEdit *top = dialog.AddLineEdit(QStringLiteral("上の文字(&U):"), QStringLiteral("DataStampTop"),
                                        QStringLiteral("上の文字"), QStringLiteral("受付"));
    QLineEdit *bottom = dialog.AddLineEdit(QStringLiteral("下の文字(&L):"), QStringLiteral("DataStampBottom"),
                                           QStringLiteral("下の文字"), QStringLiteral("総務部"));
    QComboBox *face = dialog.AddComboBox(QStringLiteral("フォント(&F):"), QStringLiteral("DataStampFont"),
                                         QStringLiteral("フォント"), fonts, m_env.CurrentFont());
    // Made at OK: a row too long for the ring is refused with the dialog
    // still open on what was typed.
    TNamedStamp stamp;
    dialog.SetAcceptCheck([&] {
        stamp = MakeDataStamp(QStringLiteral("データ印"), top->text(), bottom->text(), face->currentText(),
                              m_env.FormatDate);
    });
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    // Made at the size the export choice has, which the loading keeps.
    stamp.SizeMm = m_settings.Export.Options.SizeMm;
    m_env.LoadStamp(stamp);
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
    m_env.Window->addAction(action);
    connect(action, &QAction::triggered, this, [handler] { Guarded(handler); });
}

void TStampMenu::AttachTo(QWidget *widget)
{
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(widget, &QWidget::customContextMenuRequested, this,
            [this, widget](const QPoint &at) { m_menu->popup(widget->mapToGlobal(at)); });
    // Qt turns only the Menu key into a context menu request under X11.
    auto *shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), widget, nullptr, nullptr, Qt::WidgetShortcut);
    connect(shiftF10, &QShortcut::activated, this,
            [this, widget] { m_menu->popup(widget->mapToGlobal(widget->rect().center())); });
}

QImage TStampMenu::TransparentStampImage() const
{
    return RenderSceneImage(m_env.Scene(), TStampScene::Side, true);
}

void TStampMenu::CopyTransparentClick()
{
    ClipboardAssignImageWithAlpha(TransparentStampImage(), CopyDotsPerMeter());
}

int TStampMenu::CopyDotsPerMeter() const
{
    // The 256 pixels span the square of the size 書き出し… last had.
    return qRound(TStampScene::Side * 1000 / StampSideMm(m_settings.Export.Options.SizeMm));
}

QString TStampMenu::startFolder(const QString &remembered) const
{
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

void TStampMenu::SavePngClick(bool transparent)
{
    // Taken before the dialog opens: the stamp the user asked for.
    const QImage image = transparent ? TransparentStampImage() : m_env.Picture().copy();
    const QString name = StampFileName(m_env.Date(), TExportFormat::Png);
    const QString title = transparent ? QStringLiteral("透過PNGで保存") : QStringLiteral("PNGで保存");
    const QString path = m_env.AskSavePath
                             ? m_env.AskSavePath(m_env.Window, title, QDir(startFolder(m_settings.PngFolder)).filePath(name))
                             : QString();
    if (path.isEmpty())
        return;
    SavePngFile(path, image, m_env.PixelsPerInch);
    const QString saved = QFileInfo(path).absolutePath();
    if (FitsOnOneLine(saved))
        m_settings.PngFolder = saved;
}

void TStampMenu::ExportClick()
{
    TExportRequest request;
    request.Scene = m_env.Scene();
    request.Choice = m_settings.Export;
    request.Date = m_env.Date();
    request.Folder = startFolder(m_settings.ExportFolder);
    request.AskSavePath = m_env.AskSavePath;
    const TExportOutcome outcome = StampFiles().ExportDialog(request, m_env.Window);
    // What the user chose is kept, whichever way the dialog was left.
    if (outcome.Choice)
        m_settings.Export = *outcome.Choice;
    if (outcome.SavedFolder && FitsOnOneLine(*outcome.SavedFolder))
        m_settings.ExportFolder = *outcome.SavedFolder;
    m_settings.ExportUsed = true;
}

void TStampMenu::StampPdfClick()
{
    // The stamp as drawn now, at the size the export dialog last had.
    TPdfStampRequest request;
    request.Scene = m_env.Scene();
    request.Options = m_settings.Export.Options;
    request.Folder = m_settings.PdfFolder;
    request.RememberFolder = [this](const QString &folder) {
        if (FitsOnOneLine(folder))
            m_settings.PdfFolder = folder;
    };
    request.AskSavePath = m_env.AskSavePath;
    request.Placement = m_settings.PdfPlacement;
    request.RememberPlacement = [this](const QString &placement) {
        if (FitsOnOneLine(placement))
            m_settings.PdfPlacement = placement;
    };
    StampFiles().PdfStampDialog(request, m_env.Window);
}

void TStampMenu::ReadSettings(const TIniFile &ini)
{
    m_settings = TSoramineSettings::Read(ini);
}

void TStampMenu::WriteSettings(TIniFile &ini) const
{
    m_settings.Write(ini);
}
