#include "formmain.h"

#include "state/filenames.h"
#include "state/statefiles.h"
#include "state/versionline.h"
#include "widgets/accessiblecombobox.h"
#include "system/apperror.h"
#include "system/clipboard.h"
#include "widgets/errordisplay.h"
#include "widgets/filedialog.h"
#include "system/fontfamilies.h"
#include "formats/inifile.h"
#include "formats/intorzero.h"
#include "locale/localesettings.h"
#include "system/userinfo.h"
#include "widgets/windowfont.h"
#include "app/stampmenu.h"
#include "app/stampoutputs.h"
#include "stamp/drawstamp.h"
#include "stamp/entryediting.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QMimeData>
#include <QFontInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

TFormMain *FormMain = nullptr;

namespace {

const QString kTitle = QStringLiteral("ソラミネ");
// What failed, for a failure that brings no text of its own.
const QString kDoingCreate = QStringLiteral("読み込み");
const QString kDoingClose = QStringLiteral("保存");
const QString kDoingLocale = QStringLiteral("地域設定の読み込み");

// One value of the settings file and where the window keeps it.
struct TSetting
{
    QString Section;
    QString Key;
    int Default;
    std::function<int()> Get;
    std::function<void(int)> Set;
};

// Every value of the settings file, in the order it is read and written:
// the frame position (Top, then Left, each applied on its own), then the
// eight rule values. A rule value that changes its spin edit redraws.
std::vector<TSetting> settingsOf(TFormMain &form)
{
    const QString formSection = QStringLiteral("Form");
    std::vector<TSetting> settings{
        {formSection, QStringLiteral("Top"), 0, [&form] { return form.y(); },
         [&form](int value) { form.move(form.x(), value); }},
        {formSection, QStringLiteral("Left"), 0, [&form] { return form.x(); },
         [&form](int value) { form.move(value, form.y()); }},
    };
    // The rule keys in their order, each kept in its spin edit.
    TSpinEdit *const edits[] = {form.SE_1_X, form.SE_1_Y, form.SE_1_LEN, form.SE_1_WIDTH,
                                form.SE_2_X, form.SE_2_Y, form.SE_2_LEN, form.SE_2_WIDTH};
    static_assert(std::size(edits) == kRuleKeys.size());
    for (std::size_t i = 0; i < kRuleKeys.size(); ++i) {
        TSpinEdit *edit = edits[i];
        settings.push_back({QString::fromUtf16(kRuleKeys[i].Section), QString::fromUtf16(kRuleKeys[i].Key),
                            kRuleKeys[i].Default, [edit] { return edit->Value(); },
                            [edit](int value) { edit->SetValue(value); }});
    }
    return settings;
}

// uic makes each tab page without a parent and fills it before adding it to
// the page control: every control on a page would be made in the
// application's font, then changed to the window's and laid out again when
// the page joins the window (a combo box even makes its drop-down list for
// the change). So while the form is set up, a parentless plain widget takes
// the window's font before its first child arrives, and afterwards goes
// back to inheriting it: the controls end as uic's order leaves them, each
// made once in the font it shows.
class TPageFontDuringSetup final : public QObject
{
public:
    explicit TPageFontDuringSetup(QWidget *form) : m_form(form) { qApp->installEventFilter(this); }
    ~TPageFontDuringSetup() override
    {
        qApp->removeEventFilter(this);
        for (const QPointer<QWidget> &page : m_pages) {
            if (page)
                page->setFont(QFont());
        }
    }
    Q_DISABLE_COPY_MOVE(TPageFontDuringSetup)

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded && watched->isWidgetType() && !watched->parent()
            && watched != m_form && watched->metaObject() == &QWidget::staticMetaObject) {
            auto *page = static_cast<QWidget *>(watched);
            if (!page->testAttribute(Qt::WA_SetFont)) {
                page->setFont(m_form->font());
                m_pages.push_back(page);
            }
        }
        return false;
    }

private:
    QWidget *m_form;
    std::vector<QPointer<QWidget>> m_pages;
};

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
    env.FontFamilies = [] { return InstalledFontFamilies(); };
    env.AskSavePath = AskSaveFilePath;
    return env;
}

TFormMain::TFormMain(TFormEnvironment environment, QWidget *parent)
    : QWidget(parent), m_env(std::move(environment))
{
    // Before the lists exist: Qt fixes a control's interface at its first use.
    InstallAccessibleComboBoxes();
    // Before the controls: they take the font as they are made, and captions
    // are measured once, in it, instead of first in the default font (with a
    // fallback face for the Japanese) and again when it arrives.
    setFont(WindowFont());
    {
        const TPageFontDuringSetup pageFont(this);
        setupUi(this);
    }
    // A fixed single border: the client area never changes size.
    setFixedSize(628, 516);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    m_canvas = std::make_unique<TCanvas>(Image1->Picture(), m_env.PixelsPerInch, m_env.DefaultFontPixelHeight);
    m_scene = std::make_unique<TStampScene>();
    // Date patterns show midnight of the picked day, in the locale settings
    // of the moment they are drawn.
    m_formatDate = [this](QStringView pattern) { return FormatDateTime(pattern, m_midnight, formatSettings()); };

    HostName = QString();
    EntryList = std::make_unique<TEntryList>();
    m_stateFiles = std::make_unique<TStateFiles>();
    m_midnightTimer = new QTimer(this);
    m_midnightTimer->setObjectName(QStringLiteral("MidnightTimer"));
    m_midnightTimer->setSingleShot(true);
    m_midnightTimer->setTimerType(Qt::PreciseTimer);
    connect(m_midnightTimer, &QTimer::timeout, this, [this] { Guarded([this] { followToday(); }); });
    wireEvents();
    setAccessibleNames();
    createStampMenu();
    // The stamp menu keeps its folders and choices in the settings file's
    // own section, read and written with the window's keys.
    m_stateFiles->AddSettingsPart([this](const TIniFile &ini) { m_soramineSettings = TSoramineSettings::Read(ini); },
                                  [this](TIniFile &ini) { m_soramineSettings.Write(ini); });
}

TFormMain::~TFormMain() = default;

template <typename Sender, typename Signal>
void TFormMain::wire(Sender *sender, Signal signal, void (TFormMain::*handler)())
{
    connect(sender, signal, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
}

// Every event the window handles, in one place. Nothing else is handled.
void TFormMain::wireEvents()
{
    wire(ButtonExit, &QPushButton::clicked, &TFormMain::ButtonExitClick);
    wire(ButtonCopy, &QPushButton::clicked, &TFormMain::ButtonCopyClick);
    wire(Image1, &TImage::DragStarted, &TFormMain::Image1StartDrag);
    for (TSpinEdit *edit : {SE_1_X, SE_1_Y, SE_1_LEN, SE_1_WIDTH, SE_2_X, SE_2_Y, SE_2_LEN, SE_2_WIDTH})
        wire(edit, &TSpinEdit::OnChange, &TFormMain::SE_2_Change);
    wire(DateTimePicker1, &TDateTimePicker::OnChange, &TFormMain::SE_2_Change);
    wire(ColorBox1, &TColorBox::OnChange, &TFormMain::SE_2_Change);
    ComboBox1->SetReportsSelect(true);
    wire(ComboBox1, &TComboBox::OnSelect, &TFormMain::ComboBox1Select);
    wire(ButtonAdd, &QPushButton::clicked, &TFormMain::ButtonAddClick);
    wire(ButtonDel, &QPushButton::clicked, &TFormMain::ButtonDelClick);
    wire(LE_Text, &TLabeledEdit::OnChange, &TFormMain::LE_TextChange);
    wire(ComboBoxFont, &TComboBox::OnChange, &TFormMain::LE_TextChange);
    for (TSpinEdit *edit : {SE_T_SIZE, SE_T_X, SE_T_Y})
        wire(edit, &TSpinEdit::OnChange, &TFormMain::LE_TextChange);
}

// Screen readers announce a control by its name: what it is, never what it
// holds. The spin edits and combo boxes have no caption of their own that a
// reader could take (the labels beside them are not linked).
void TFormMain::setAccessibleNames()
{
    const std::pair<QWidget *, const char16_t *> names[] = {
        {ComboBox1, u"文字列の一覧"},
        {LE_Text, u"文字列"},
        {ComboBoxFont, u"フォント"},
        {SE_T_SIZE, u"サイズ"},
        {SE_T_X, u"X位置"},
        {SE_T_Y, u"Y位置"},
        {SE_1_X, u"ライン1 X位置"},
        {SE_1_Y, u"ライン1 Y位置"},
        {SE_1_LEN, u"ライン1 長さ"},
        {SE_1_WIDTH, u"ライン1 太さ"},
        {SE_2_X, u"ライン2 X位置"},
        {SE_2_Y, u"ライン2 Y位置"},
        {SE_2_LEN, u"ライン2 長さ"},
        {SE_2_WIDTH, u"ライン2 太さ"},
        {DateTimePicker1, u"日付"},
        {ColorBox1, u"色"},
        {Image1, u"印影"},
    };
    for (const auto &[widget, name] : names)
        widget->setAccessibleName(QString::fromUtf16(name));
}

void TFormMain::FormCreate()
{
    // The settings arrive one control at a time, and each would redraw the
    // stamp in a window nobody sees yet: the stamp is drawn once, at the
    // end, or as soon as a failure ends the sequence early.
    m_deferRedraws = true;
    m_redrawDeferred = false;
    const auto drawDeferred = qScopeGuard([this] {
        m_deferRedraws = false;
        if (m_redrawDeferred)
            Guarded([this] { DrawStamp(); }, kDoingCreate);
    });
    Guarded([this] {
        SyncEnabled = false;
        StatusBar1->SetSimpleText(GetVersionText());
        ColorBox1->SetSelected(clBlack);
        DateTimePicker1->SetDateTime(m_env.Now());
        m_followedDate = DateTimePicker1->Date();
        followToday();
        HostName = m_env.HostName();
        removeLeftoverTemporaryFiles();
        readSettingsFile();
        ComboBoxFont->Assign(FontListItems(m_env.FontFamilies(), QLocale()));
        loadEntryListFile();
        for (const TextEntry &entry : *EntryList)
            ComboBox1->Add(entry[TextEntry::Text]);
        if (!EntryList->empty()) {
            ComboBox1->SetItemIndex(0);
            ComboBox1Select();
            SyncEnabled = true;
        }
        PageControl1->setCurrentIndex(PageControl1->indexOf(TabSheetStr));
        m_deferRedraws = false;
        m_redrawDeferred = false;
        DrawStamp();
    }, kDoingCreate);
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
    // Both files, every time: a settings file that cannot be written must
    // not cost the text items, nor the other way round.
    SaveEach({ [this] { writeSettingsFile(); }, [this] { saveEntryListFile(); } });
}

void TFormMain::closeEvent(QCloseEvent *event)
{
    // A failed close leaves the window open.
    event->setAccepted(Guarded([this] { FormClose(); }, kDoingClose));
}

void TFormMain::changeEvent(QEvent *event)
{
    // The next redraw picks up the new locale; nothing redraws now.
    if (event->type() == QEvent::LocaleChange && m_env.FormatSettings)
        Guarded([this] { m_formatSettings = m_env.FormatSettings(); }, kDoingLocale);
    // The machine may have slept through midnight: the timer's clock stops
    // while it sleeps.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_followedDate.isValid())
        Guarded([this] { followToday(); });
    QWidget::changeEvent(event);
}

const TFormatSettings &TFormMain::formatSettings()
{
    if (!m_formatSettings)
        m_formatSettings = m_env.FormatSettings ? m_env.FormatSettings() : DefaultFormatSettings();
    return *m_formatSettings;
}

void TFormMain::followToday()
{
    if (!m_env.Now)
        return;
    const QDateTime now = m_env.Now();
    // A window left open overnight stamps the new day, unless the user has
    // picked a date of their own.
    if (now.date() > m_followedDate && DateTimePicker1->Date() == m_followedDate) {
        DateTimePicker1->SetDateTime(now);
        m_followedDate = now.date();
        DrawStamp();
    }
    // Checked again at midnight, and at least hourly, so that a changed
    // system clock or a machine waking from sleep is caught up soon.
    constexpr qint64 kHourMs = 60 * 60 * 1000;
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0));
    const qint64 untilMidnight = midnight.isValid() ? now.msecsTo(midnight) : kHourMs;
    m_midnightTimer->start(std::chrono::milliseconds(std::clamp<qint64>(untilMidnight, 1, kHourMs)));
}

void TFormMain::readSettingsFile()
{
    m_stateFiles->ReadSettingsFile(SetCaptionAndGetFileName(kTitle, kSettingsExtension), [this](const TIniFile &ini) {
        for (const TSetting &setting : settingsOf(*this))
            setting.Set(ini.ReadInteger(setting.Section, setting.Key, setting.Default));
    });
}

void TFormMain::writeSettingsFile()
{
    m_stateFiles->WriteSettingsFile(SetCaptionAndGetFileName(kTitle, kSettingsExtension), [this](TIniFile &ini) {
        for (const TSetting &setting : settingsOf(*this))
            ini.WriteInteger(setting.Section, setting.Key, setting.Get());
    });
}

void TFormMain::loadEntryListFile()
{
    m_stateFiles->LoadEntryListFile(SetCaptionAndGetFileName(QString(), kEntryListExtension), *EntryList);
}

void TFormMain::removeLeftoverTemporaryFiles()
{
    TStateFiles::RemoveLeftoverTemporaryFiles(SetCaptionAndGetFileName(QString(), kSettingsExtension),
                                              SetCaptionAndGetFileName(QString(), kEntryListExtension));
}

void TFormMain::saveEntryListFile()
{
    if (EntryList)
        m_stateFiles->SaveEntryListFile(SetCaptionAndGetFileName(QString(), kEntryListExtension), *EntryList);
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
    if (m_deferRedraws) {
        m_redrawDeferred = true;
        return;
    }
    TStampInput input;
    input.Colour = ColorToRGB(ColorBox1->Selected(), palette());
    input.Entries = EntryList.get();
    input.Rule1 = TRule{SE_1_X->Value(), SE_1_Y->Value(), SE_1_LEN->Value(), SE_1_WIDTH->Value()};
    input.Rule2 = TRule{SE_2_X->Value(), SE_2_Y->Value(), SE_2_LEN->Value(), SE_2_WIDTH->Value()};
    m_midnight = QDateTime(DateTimePicker1->Date(), QTime(0, 0));
    input.FormatDate = m_formatDate;
    // Kept whole: the copies, files and exports made later draw exactly
    // this, whatever changed in the controls since.
    *m_scene = BuildStampScene(input, m_canvas->Font.Name, m_canvas->PixelsPerInch(), m_canvas->DefaultPixelHeight());
    PaintScene(*m_canvas, *m_scene);
    Image1->update();
    // A screen reader reads out what the stamp shows, one text per line.
    QStringList texts = m_scene->Texts();
    texts.removeAll(QString());
    Image1->setAccessibleDescription(texts.join(u'\n'));
}

void TFormMain::ButtonCopyClick()
{
    // The pixels as shown, stating the real size of the export choice.
    ClipboardAssignImage(Image1->Picture(), m_stampOutputs->CopyDotsPerMeter());
}

void TFormMain::ComboBox1Select()
{
    const int i = ComboBox1->ItemIndex();
    if (i == -1 || !EntryList || i >= static_cast<int>(EntryList->size()))
        return;
    SyncEnabled = false;
    // Back on however this ends: an error part-way must not leave later
    // edits of the selected item unsaved.
    const auto resync = qScopeGuard([this] { SyncEnabled = true; });
    const TextEntry entry = (*EntryList)[static_cast<std::size_t>(i)];
    SE_T_SIZE->SetValue(IntOrZero(entry[TextEntry::Size]));
    SE_T_X->SetValue(IntOrZero(entry[TextEntry::X]));
    SE_T_Y->SetValue(IntOrZero(entry[TextEntry::Y]));
    LE_Text->SetText(entry[TextEntry::Text]);
    ComboBoxFont->SetItemIndex(ComboBoxFont->IndexOf(entry[TextEntry::FontName]));
}

void TFormMain::ButtonAddClick()
{
    if (!EntryList)
        return;
    SyncEnabled = false;
    const auto resync = qScopeGuard([this] { SyncEnabled = true; });
    const int n = ComboBox1->Count();
    EntryList->push_back(NewTextEntry(n));
    ComboBox1->Add(NewEntryLabel(n));
    ComboBox1->SetItemIndex(n);
    ComboBox1Select();
}

void TFormMain::ButtonDelClick()
{
    const int i = ComboBox1->ItemIndex();
    if (i == -1 || !EntryList)
        return;
    SyncEnabled = false;
    // A redraw that throws must not leave the edits of the item now
    // selected unsaved until the next selection.
    const auto resync = qScopeGuard([this] { SyncEnabled = true; });
    ComboBox1->Delete(i);
    EntryList->erase(EntryList->begin() + i);
    if (ComboBox1->Count() > 0)
        ComboBox1->SetItemIndex(static_cast<int>(SelectionAfterDelete(i, ComboBox1->Count())));
    ComboBox1Select();
    DrawStamp();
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
    // The name still follows the executable; only its folder may move.
    return PlaceInFolder(ReplaceExtension(m_env.ExeName, extension), m_env.DataFolder);
}

QString TFormMain::GetVersionText() const
{
    return VersionLine();
}

const QImage &TFormMain::StampImage() const
{
    return Image1->Picture();
}

// ------------------------------------------------------------ stamp menu

void TFormMain::Image1StartDrag()
{
    std::unique_ptr<QMimeData> data = m_stampOutputs->RealSizeMimeData();
    if (m_env.RunDrag) {
        m_env.RunDrag(Image1, std::move(data));
        return;
    }
    // Qt deletes the drag once it is over.
    auto *drag = new QDrag(Image1);
    drag->setMimeData(data.release());
    constexpr int kDragPictureSide = 96;
    drag->setPixmap(QPixmap::fromImage(Image1->Picture().scaled(kDragPictureSide, kDragPictureSide,
                                                                Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    drag->setHotSpot(QPoint(kDragPictureSide / 2, kDragPictureSide / 2));
    drag->exec(Qt::CopyAction);
}

void TFormMain::createStampMenu()
{
    TStampOutputs::TEnvironment outputs;
    outputs.Window = this;
    outputs.Scene = m_scene.get();
    outputs.Picture = &Image1->Picture();
    outputs.Date = [this] { return DateTimePicker1->Date(); };
    outputs.PixelsPerInch = m_env.PixelsPerInch;
    outputs.AskSavePath = m_env.AskSavePath;
    outputs.Settings = &m_soramineSettings;
    outputs.RealSizeFiles = m_env.RealSizeFiles;
    outputs.StampsFolder = [this] { return StampsFolder(); };
    m_stampOutputs = std::make_unique<TStampOutputs>(std::move(outputs));
    TNamedStampMenu::TEnvironment namedStamps;
    namedStamps.Window = this;
    namedStamps.Controls = this;
    namedStamps.Settings = &m_soramineSettings;
    namedStamps.RunDialog = m_env.RunDialog;
    m_namedStampMenu = new TNamedStampMenu(std::move(namedStamps));
    m_stampMenu = new TStampMenu(this, [this] { ButtonCopyClick(); }, *m_stampOutputs, *m_namedStampMenu);
    // Right-click, the Menu key or Shift+F10 on the picture or the copy button.
    // The picture takes the focus only from a click, so the tab order is as before.
    Image1->setFocusPolicy(Qt::ClickFocus);
    m_stampMenu->AttachTo(Image1);
    m_stampMenu->AttachTo(ButtonCopy);
}

QImage TFormMain::TransparentStampImage() const
{
    return m_stampOutputs->TransparentStampImage();
}

void TFormMain::CopyTransparentClick()
{
    m_stampOutputs->CopyTransparentClick();
}

void TFormMain::SavePngClick(bool transparent)
{
    m_stampOutputs->SavePngClick(transparent);
}

// ------------------------------------------------------------ named stamps

namespace {

TColor colorOf(const QColor &colour)
{
    return TColor(colour.red()) | TColor(colour.green()) << 8 | TColor(colour.blue()) << 16;
}

// The ink name a stamp's colour is known by (朱色, 紺, …), for the colour
// list's extra entry; empty for a colour that has none.
QString inkNameOf(const QColor &colour)
{
    const QStringList names = StampColourNames();
    for (const QString &name : names) {
        if (*ParseStampColour(name) == colour.rgb())
            return name;
    }
    return QString();
}

} // namespace

void TFormMain::LoadStamp(const TNamedStamp &stamp)
{
    if (!EntryList)
        return;
    // Every control below redraws as it changes: one redraw, at the end.
    m_deferRedraws = true;
    const auto endDeferral = qScopeGuard([this] { m_deferRedraws = false; });
    SyncEnabled = false;
    *EntryList = stamp.Entries;
    QStringList labels;
    for (const TextEntry &entry : *EntryList)
        labels << entry[TextEntry::Text];
    ComboBox1->Assign(labels);
    TSpinEdit *const edits[] = {SE_1_X, SE_1_Y, SE_1_LEN, SE_1_WIDTH, SE_2_X, SE_2_Y, SE_2_LEN, SE_2_WIDTH};
    for (std::size_t rule = 0; rule < 2; ++rule) {
        const TRule &values = stamp.Rules[rule];
        edits[rule * 4 + 0]->SetValue(values.X);
        edits[rule * 4 + 1]->SetValue(values.Y);
        edits[rule * 4 + 2]->SetValue(values.Len);
        edits[rule * 4 + 3]->SetValue(values.Width);
    }
    ColorBox1->SetSelected(colorOf(stamp.Colour), inkNameOf(stamp.Colour));
    if (!EntryList->empty()) {
        ComboBox1->SetItemIndex(0);
        ComboBox1Select();
        SyncEnabled = true;
    }
    m_deferRedraws = false;
    DrawStamp();
}

TNamedStamp TFormMain::CurrentStamp() const
{
    TNamedStamp stamp;
    if (EntryList)
        stamp.Entries = *EntryList;
    stamp.Rules = {TRule{SE_1_X->Value(), SE_1_Y->Value(), SE_1_LEN->Value(), SE_1_WIDTH->Value()},
                   TRule{SE_2_X->Value(), SE_2_Y->Value(), SE_2_LEN->Value(), SE_2_WIDTH->Value()}};
    stamp.Colour = ColorToRGB(ColorBox1->Selected(), palette());
    return stamp;
}

QString TFormMain::StampsFolder()
{
    // Beside the settings file, wherever this run keeps it.
    return NamedStampsFolder(SetCaptionAndGetFileName(QString(), kSettingsExtension));
}

QStringList TFormMain::FontNames() const
{
    QStringList fonts;
    for (int i = 0; i < ComboBoxFont->count(); ++i)
        fonts << ComboBoxFont->itemText(i);
    return fonts;
}

QString TFormMain::SelectedFontName() const
{
    return ComboBoxFont->Text();
}

QString TFormMain::FormatDate(QStringView pattern)
{
    // Today's stamp as the window would draw it: the picked day.
    m_midnight = QDateTime(DateTimePicker1->Date(), QTime(0, 0));
    return m_formatDate(pattern);
}
