#include "formmain.h"

#include "app/filenames.h"
#include "app/versionline.h"
#include "platform/apperror.h"
#include "platform/clipboard.h"
#include "platform/errordisplay.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "platform/localesettings.h"
#include "platform/userinfo.h"
#include "platform/windowfont.h"
#include "stamp/drawstamp.h"
#include "stamp/entryediting.h"
#include "stamp/entrylistfile.h"
#include "stamp/intorzero.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>

#include <cerrno>
#include <new>

TFormMain *FormMain = nullptr;

namespace {

const QString kTitle = QStringLiteral("ソラミネ");
const QString kSettingsExtension = QStringLiteral(".INI");
const QString kEntryListExtension = QStringLiteral(".lst");

} // namespace

TFormEnvironment TFormEnvironment::System()
{
    TFormEnvironment env;
    env.ExeName = QCoreApplication::applicationFilePath();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        env.PixelsPerInch = qRound(screen->logicalDotsPerInchY());
    env.DefaultFontPixelHeight = QFontInfo(QApplication::font()).pixelSize();
    env.Now = [] { return QDateTime::currentDateTime(); };
    env.UserName = [] { return GetUserName(); };
    env.HostName = [] { return GetHostName(); };
    env.FormatSettings = [] { return ReadUserFormatSettings(); };
    env.FontFamilies = [] { return QFontDatabase::families(); };
    return env;
}

TFormMain::TFormMain(TFormEnvironment environment, QWidget *parent)
    : QWidget(parent), m_env(std::move(environment))
{
    setupUi(this);
    setFont(WindowFont());
    // A fixed single border: the client area never changes size.
    setFixedSize(628, 516);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    m_canvas = std::make_unique<TCanvas>(Image1->Picture(), m_env.PixelsPerInch, m_env.DefaultFontPixelHeight);
    m_formatSettings = m_env.FormatSettings ? m_env.FormatSettings() : DefaultFormatSettings();

    HostName = QString();
    EntryList = std::make_unique<TEntryList>();
    WireEvents();
}

TFormMain::~TFormMain() = default;

void TFormMain::Guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const AppError &error) {
        ShowError(error.message());
    } catch (const std::bad_alloc &) {
        // Never an empty box: name what failed.
        ShowError(qt_error_string(ENOMEM));
    } catch (...) {
        ShowError(QString());
    }
}

template <typename Sender, typename Signal>
void TFormMain::Wire(Sender *sender, Signal signal, void (TFormMain::*handler)())
{
    connect(sender, signal, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
}

// Every event the window handles, in one place. Nothing else is handled.
void TFormMain::WireEvents()
{
    Wire(ButtonExit, &QPushButton::clicked, &TFormMain::ButtonExitClick);
    Wire(ButtonCopy, &QPushButton::clicked, &TFormMain::ButtonCopyClick);
    for (TSpinEdit *edit : {SE_1_X, SE_1_Y, SE_1_LEN, SE_1_WIDTH, SE_2_X, SE_2_Y, SE_2_LEN, SE_2_WIDTH})
        Wire(edit, &TSpinEdit::OnChange, &TFormMain::SE_2_Change);
    Wire(DateTimePicker1, &TDateTimePicker::OnChange, &TFormMain::SE_2_Change);
    Wire(ColorBox1, &TColorBox::OnChange, &TFormMain::SE_2_Change);
    Wire(ComboBox1, &TComboBox::OnSelect, &TFormMain::ComboBox1Select);
    Wire(ButtonAdd, &QPushButton::clicked, &TFormMain::ButtonAddClick);
    Wire(ButtonDel, &QPushButton::clicked, &TFormMain::ButtonDelClick);
    Wire(LE_Text, &TLabeledEdit::OnChange, &TFormMain::LE_TextChange);
    Wire(ComboBoxFont, &TComboBox::OnChange, &TFormMain::LE_TextChange);
    for (TSpinEdit *edit : {SE_T_SIZE, SE_T_X, SE_T_Y})
        Wire(edit, &TSpinEdit::OnChange, &TFormMain::LE_TextChange);
}

void TFormMain::FormCreate()
{
    Guarded([this] {
        SyncEnabled = false;
        StatusBar1->SetSimpleText(GetVersionText());
        ColorBox1->SetSelected(clBlack);
        DateTimePicker1->SetDateTime(m_env.Now());
        HostName = m_env.HostName();
        RemoveLeftoverTemporaryFiles();
        ReadSettingsFile();
        ComboBoxFont->Assign(FontListItems(m_env.FontFamilies(), QLocale()));
        LoadEntryListFile();
        for (const TextEntry &entry : *EntryList)
            ComboBox1->Add(entry[TextEntry::Text]);
        if (!EntryList->empty()) {
            ComboBox1->SetItemIndex(0);
            ComboBox1Select();
            SyncEnabled = true;
        }
        PageControl1->setCurrentIndex(PageControl1->indexOf(TabSheetStr));
        DrawStamp();
    });
}

void TFormMain::FormClose()
{
    SaveState();
    if (EntryList) {
        while (!EntryList->empty())
            EntryList->pop_back();
        EntryList.reset();
    }
}

void TFormMain::SaveState()
{
    WriteSettingsFile();
    SaveEntryListFile();
}

void TFormMain::closeEvent(QCloseEvent *event)
{
    bool closed = false;
    Guarded([&] {
        FormClose();
        closed = true;
    });
    if (closed)
        event->accept();
    else
        event->ignore();
}

void TFormMain::changeEvent(QEvent *event)
{
    // The next redraw picks up the new locale; nothing redraws now.
    if (event->type() == QEvent::LocaleChange && m_env.FormatSettings)
        m_formatSettings = m_env.FormatSettings();
    QWidget::changeEvent(event);
}

void TFormMain::ReadSettingsFile()
{
    const TIniFile ini(SetCaptionAndGetFileName(kTitle, kSettingsExtension));
    move(x(), ini.ReadInteger(QStringLiteral("Form"), QStringLiteral("Top"), 0));
    move(ini.ReadInteger(QStringLiteral("Form"), QStringLiteral("Left"), 0), y());
    SE_1_X->SetValue(ini.ReadInteger(QStringLiteral("Line1"), QStringLiteral("X"), 9));
    SE_1_Y->SetValue(ini.ReadInteger(QStringLiteral("Line1"), QStringLiteral("Y"), 130));
    SE_1_LEN->SetValue(ini.ReadInteger(QStringLiteral("Line1"), QStringLiteral("LEN"), 300));
    SE_1_WIDTH->SetValue(ini.ReadInteger(QStringLiteral("Line1"), QStringLiteral("WIDTH"), 8));
    SE_2_X->SetValue(ini.ReadInteger(QStringLiteral("Line2"), QStringLiteral("X"), 9));
    SE_2_Y->SetValue(ini.ReadInteger(QStringLiteral("Line2"), QStringLiteral("Y"), 200));
    SE_2_LEN->SetValue(ini.ReadInteger(QStringLiteral("Line2"), QStringLiteral("LEN"), 300));
    SE_2_WIDTH->SetValue(ini.ReadInteger(QStringLiteral("Line2"), QStringLiteral("WIDTH"), 8));
}

void TFormMain::WriteSettingsFile()
{
    TIniFile ini(SetCaptionAndGetFileName(kTitle, kSettingsExtension));
    ini.WriteInteger(QStringLiteral("Form"), QStringLiteral("Top"), y());
    ini.WriteInteger(QStringLiteral("Form"), QStringLiteral("Left"), x());
    ini.WriteInteger(QStringLiteral("Line1"), QStringLiteral("X"), SE_1_X->Value());
    ini.WriteInteger(QStringLiteral("Line1"), QStringLiteral("Y"), SE_1_Y->Value());
    ini.WriteInteger(QStringLiteral("Line1"), QStringLiteral("LEN"), SE_1_LEN->Value());
    ini.WriteInteger(QStringLiteral("Line1"), QStringLiteral("WIDTH"), SE_1_WIDTH->Value());
    ini.WriteInteger(QStringLiteral("Line2"), QStringLiteral("X"), SE_2_X->Value());
    ini.WriteInteger(QStringLiteral("Line2"), QStringLiteral("Y"), SE_2_Y->Value());
    ini.WriteInteger(QStringLiteral("Line2"), QStringLiteral("LEN"), SE_2_LEN->Value());
    ini.WriteInteger(QStringLiteral("Line2"), QStringLiteral("WIDTH"), SE_2_WIDTH->Value());
}

void TFormMain::LoadEntryListFile()
{
    const QString fileName = SetCaptionAndGetFileName(QString(), kEntryListExtension);
    try {
        // A UTF-8 list is read, but the first save rewrites it as UTF-16:
        // the file as the user wrote it is kept too.
        if (LoadEntryList(fileName, *EntryList) == EntryListEncoding::Utf8)
            m_entryFileNeedsBackup = true;
    } catch (const AppError &) {
        // The file is there but unreadable: the next save must not silently
        // replace the items it holds.
        m_entryFileNeedsBackup = KindOfFile(fileName) == FileKind::Regular;
        throw;
    }
}

void TFormMain::RemoveLeftoverTemporaryFiles()
{
    // A save killed part-way leaves its temporary file beside the file.
    RemoveLeftoverTemporaries(SetCaptionAndGetFileName(QString(), kSettingsExtension));
    RemoveLeftoverTemporaries(SetCaptionAndGetFileName(QString(), kEntryListExtension));
}

void TFormMain::SaveEntryListFile()
{
    if (!EntryList)
        return;
    const QString fileName = SetCaptionAndGetFileName(QString(), kEntryListExtension);
    if (!m_entryFileNeedsBackup) {
        SaveEntryList(fileName, *EntryList);
        return;
    }
    const bool moved = KeepBackupOf(fileName);
    try {
        SaveEntryList(fileName, *EntryList);
    } catch (const AppError &) {
        // Put the kept file back, so that a run ending now (a kill) leaves
        // the list where the next start looks for it.
        QString ignored;
        if (moved && !RenameFile(fileName + QStringLiteral(".bak"), fileName, ignored))
            m_entryFileNeedsBackup = false;
        throw;
    }
    m_entryFileNeedsBackup = false;
}

void TFormMain::ButtonExitClick()
{
    close();
}

void TFormMain::SE_2_Change()
{
    DrawStamp();
}

void TFormMain::DrawStamp()
{
    TStampInput input;
    input.Colour = ColorToRGB(ColorBox1->Selected(), palette());
    input.Entries = EntryList.get();
    input.Rule1 = TRule{SE_1_X->Value(), SE_1_Y->Value(), SE_1_LEN->Value(), SE_1_WIDTH->Value()};
    input.Rule2 = TRule{SE_2_X->Value(), SE_2_Y->Value(), SE_2_LEN->Value(), SE_2_WIDTH->Value()};
    const QDateTime midnight(DateTimePicker1->Date(), QTime(0, 0));
    input.FormatDate = [this, &midnight](QStringView pattern) {
        return FormatDateTime(pattern, midnight, m_formatSettings);
    };
    ::DrawStamp(*m_canvas, input);
    Image1->update();
}

void TFormMain::ButtonCopyClick()
{
    ClipboardAssignImage(Image1->Picture());
}

void TFormMain::ComboBox1Select()
{
    const int i = ComboBox1->ItemIndex();
    if (i == -1 || !EntryList || i >= static_cast<int>(EntryList->size()))
        return;
    SyncEnabled = false;
    const TextEntry entry = (*EntryList)[static_cast<std::size_t>(i)];
    SE_T_SIZE->SetValue(IntOrZero(entry[TextEntry::Size]));
    SE_T_X->SetValue(IntOrZero(entry[TextEntry::X]));
    SE_T_Y->SetValue(IntOrZero(entry[TextEntry::Y]));
    LE_Text->SetText(entry[TextEntry::Text]);
    ComboBoxFont->SetItemIndex(ComboBoxFont->IndexOf(entry[TextEntry::FontName]));
    SyncEnabled = true;
}

void TFormMain::ButtonAddClick()
{
    if (!EntryList)
        return;
    SyncEnabled = false;
    const int n = ComboBox1->Count();
    EntryList->push_back(NewTextEntry(n));
    ComboBox1->Add(NewEntryLabel(n));
    ComboBox1->SetItemIndex(n);
    ComboBox1Select();
    SyncEnabled = true;
}

void TFormMain::ButtonDelClick()
{
    const int i = ComboBox1->ItemIndex();
    if (i == -1 || !EntryList)
        return;
    SyncEnabled = false;
    ComboBox1->Delete(i);
    EntryList->erase(EntryList->begin() + i);
    if (ComboBox1->Count() > 0)
        ComboBox1->SetItemIndex(static_cast<int>(SelectionAfterDelete(i, ComboBox1->Count())));
    ComboBox1Select();
    DrawStamp();
    SyncEnabled = true;
}

void TFormMain::LE_TextChange()
{
    if (!SyncEnabled)
        return;
    const int i = ComboBox1->ItemIndex();
    if (i == -1 || !EntryList || i >= static_cast<int>(EntryList->size()))
        return;
    (*EntryList)[static_cast<std::size_t>(i)] = EntryFromControls(
        SE_T_X->Value(), SE_T_Y->Value(), SE_T_SIZE->Value(), LE_Text->Text(), ComboBoxFont->Text());
    DrawStamp();
}

QString TFormMain::SetCaptionAndGetFileName(const QString &title, const QString &extension)
{
    const std::optional<QString> user = m_env.UserName ? m_env.UserName() : std::nullopt;
    if (!title.isEmpty())
        setWindowTitle(MakeCaption(title, user, HostName));
    return ReplaceExtension(m_env.ExeName, extension);
}

QString TFormMain::GetVersionText() const
{
    return ::GetVersionText(m_env.ExeName);
}

const QImage &TFormMain::StampImage() const
{
    return Image1->Picture();
}
