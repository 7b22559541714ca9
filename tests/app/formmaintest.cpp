/*
 * Shared groundwork for tests of the main form: it builds a TFormMain whose surroundings are
 * lambdas over the fixture's members, works its controls with simulated keys and clicks, and reads
 * back what they show. init() sets the members to defaults, a test changes the ones it cares
 * about, and newForm() or startForm() then makes the form from them. Hooks installed once for the
 * whole run collect error texts and file operations, and inject file failures. Most helpers work
 * on the current form, so it must be made first.
 */
#include "formmaintest.h"

#include "app/stampmenu.h"
#include "system/apperror.h"
#include "widgets/errordisplay.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <new>
#include <stdexcept>

using namespace TestUtil;

// The entry list file as written: FF FE, then UTF-16LE lines ending CR LF.
QByteArray TFormMainTest::entryFileBytes(const Entries &entries)
{
    QString text;
    for (const QStringList &fields : entries)
        text += fields.join(u'\t') + QStringLiteral("\r\n");
    return Utf16Le(text);
}

// The settings file as a first close writes it: the ten keys in order, LF ends.
QByteArray TFormMainTest::settingsBytes(int top, int left, const std::array<int, 8> &rules)
{
    QByteArray text = "[Form]\nTop=" + QByteArray::number(top) + "\nLeft=" + QByteArray::number(left) + "\n";
    const char *section = nullptr;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // A header is written where the section differs from the row before, so rows of one
        // section must be adjacent in kRules; otherwise its header would appear twice.
        if (!section || qstrcmp(section, kRules[i].section) != 0) {
            section = kRules[i].section;
            text += "[" + QByteArray(section) + "]\n";
        }
        text += QByteArray(kRules[i].key) + "=" + QByteArray::number(rules[i]) + "\n";
    }
    return text;
}

// Only the name and size vary. One entry names a font and the other leaves it empty, so both cases
// are covered.
TNamedStamp TFormMainTest::SampleStamp(const QString &name, double sizeMm)
{
    TNamedStamp stamp;
    stamp.Name = name;
    stamp.Entries = {TestUtil::MakeEntry(QStringLiteral("60"), QStringLiteral("100"), QStringLiteral("24"),
                                         QStringLiteral("検印"), QStringLiteral("IPAMincho")),
                     TestUtil::MakeEntry(QStringLiteral("50"), QStringLiteral("150"), QStringLiteral("18"),
                                         QStringLiteral("$yyyy.mm.dd"), QString())};
    stamp.Rules = {TRule{9, 70, 300, 6}, TRule{9, 190, 300, 4}};
    stamp.Colour = QColor(0x22, 0x3A, 0x70);
    stamp.SizeMm = sizeMm;
    return stamp;
}

void TFormMainTest::initTestCase()
{
    // A closed window must not end the test run.
    QApplication::setQuitOnLastWindowClosed(false);
    SetErrorSinkForTesting([this](const QString &, const QString &text) { m_errors << text; });
    SetFileFaultHookForTesting([this](TFileOp op, const QString &path) -> std::optional<QString> {
        // The steps inside a save (WriteData, Sync, Rename) are not listed.
        if (op == TFileOp::Read || op == TFileOp::Write)
            m_fileOps.append({ op, path });
        // Faults are looked up for every operation, so a step inside a save can be made to fail
        // although it is not listed in m_fileOps.
        const auto fault = m_faults.find({ op, path });
        if (fault == m_faults.end())
            return std::nullopt;
        return fault->second;
    });
}

void TFormMainTest::cleanupTestCase()
{
    // Both hooks capture this, so they must be gone before the test object is.
    SetErrorSinkForTesting({});
    SetFileFaultHookForTesting({});
}

// Qt Test calls this before each test function and each data row, so nothing set here carries over
// from one to the next.
void TFormMainTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_exeName = m_dir->filePath(QStringLiteral("soramine"));
    m_dataFolder.clear();
    m_userName = QStringLiteral("yamada");
    m_hostName = QStringLiteral("PC-0123");
    m_shortDateFormat.clear();
    m_errors.clear();
    m_faults.clear();
    m_fileOps.clear();
    m_failWhere.clear();
    m_failKind.clear();
    m_pixelsPerInch = 96;
    m_now = kNow;
    m_saveAnswer.clear();
    m_suggestedPaths.clear();
    m_dialogAnswers.clear();
    m_dialogsAsked.clear();
    m_runDrag = {};
    m_realSizeFiles = {};
}

void TFormMainTest::cleanup()
{
    // The form goes first, while the faults still apply and the folder its paths point into still
    // exists.
    m_form.reset();
    m_faults.clear();
    m_dir.reset();
}

// The user name, host name, resolution and drag handler are copied, so changing those members
// later does not reach this form. The clock, date format, save answer and dialog answers are read
// through this at the time of each call and may be changed while the form lives.
TFormMain *TFormMainTest::newForm()
{
    TFormEnvironment env;
    env.ExeName = m_exeName;
    env.DataFolder = m_dataFolder;
    env.PixelsPerInch = m_pixelsPerInch;
    env.DefaultFontPixelHeight = 16;
    env.Now = [this] { return m_now; };
    env.UserName = [this, user = m_userName] {
        failIfAsked("user name");
        return user;
    };
    env.HostName = [host = m_hostName] { return host; };
    env.FormatSettings = [this] {
        failIfAsked("locale");
        ++m_formatReads;
        TFormatSettings settings = DefaultFormatSettings();
        if (!m_shortDateFormat.isEmpty())
            settings.ShortDateFormat = m_shortDateFormat;
        return settings;
    };
    env.FontFamilies = [this] {
        failIfAsked("fonts");
        return QStringList{ QStringLiteral("IPAGothic"), QStringLiteral("IPAMincho"), QStringLiteral("DejaVu Sans") };
    };
    env.AskSavePath = [this](QWidget *, const QString &, const QString &suggestedPath) {
        m_suggestedPaths << suggestedPath;
        return m_saveAnswer;
    };
    env.RunDialog = [this](QDialog &dialog) {
        m_dialogsAsked << dialog.objectName();
        // Each dialog uses up one prepared answer, a function that may work the dialog before it
        // returns the result code. With none left the dialog counts as cancelled, so an unexpected
        // one cannot block the run.
        return m_dialogAnswers.isEmpty() ? int(QDialog::Rejected) : m_dialogAnswers.takeFirst()(dialog);
    };
    env.RunDrag = m_runDrag;
    env.RealSizeFiles = m_realSizeFiles;
    // Without this the assignment below would build the new form while the old one is still alive.
    m_form.reset();
    m_form = std::make_unique<TFormMain>(std::move(env));
    return m_form.get();
}

// FormCreate() is a separate step, so a test that needs the form before it runs calls newForm()
// instead.
TFormMain *TFormMainTest::startForm()
{
    newForm()->FormCreate();
    return m_form.get();
}

QImage &TFormMainTest::picture() const
{
    return control<TImage>("Image1")->Picture();
}

TFormMainTest::Entries TFormMainTest::entries() const
{
    Entries list;
    // A missing list and an empty one both come back as an empty result.
    if (!m_form->EntryList)
        return list;
    for (const TextEntry &entry : *m_form->EntryList)
        list << QStringList(entry.fields.begin(), entry.fields.end());
    return list;
}

QStringList TFormMainTest::labels() const
{
    const auto *combo = control<QComboBox>("ComboBox1");
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

QStringList TFormMainTest::shownValues() const
{
    return { control<QLineEdit>("SE_T_X")->text(), control<QLineEdit>("SE_T_Y")->text(),
             control<QLineEdit>("SE_T_SIZE")->text(), control<QLineEdit>("LE_Text")->text(),
             control<TComboBox>("ComboBoxFont")->Text() };
}

void TFormMainTest::click(const char *button)
{
    QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
}

void TFormMainTest::choose(const char *comboBox, int index)
{
    auto *combo = control<QComboBox>(comboBox);
    // Goes by arrow keys as a user would: from index 0 to 2 takes two presses of Down. The limit
    // of count + 1 presses ends the loop if the box does not respond.
    for (int presses = 0; presses <= combo->count() && combo->currentIndex() != index; ++presses)
        QTest::keyClick(combo, combo->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    // A mismatch is recorded as a failure but returns only from this helper; the calling test runs
    // on.
    QCOMPARE(combo->currentIndex(), index);
}

void TFormMainTest::stepUp(const char *spinEdit)
{
    QTest::keyClick(control<QLineEdit>(spinEdit), Qt::Key_Up);
}

void TFormMainTest::typeNumber(const char *spinEdit, int value)
{
    auto *edit = control<QLineEdit>(spinEdit);
    // Selecting everything first lets the first digit replace the old value: 50 typed over 100
    // passes through 5 on its way to 50.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::number(value));
}

void TFormMainTest::appendText(const QString &latin1)
{
    auto *edit = control<QLineEdit>("LE_Text");
    QTest::keyClick(edit, Qt::Key_End);
    // keyClicks sends Latin-1 characters only; other text, such as Japanese, goes through
    // replaceText().
    QTest::keyClicks(edit, latin1);
}

void TFormMainTest::replaceText(const QString &text)
{
    auto *edit = control<QLineEdit>("LE_Text");
    edit->selectAll();
    edit->insert(text);
}

// One edit of one text-page control, the way a user makes it.
void TFormMainTest::edit(const char *name)
{
    // Choosing index 1 is an edit only while the font box stands elsewhere; if it is already
    // there, no key is sent.
    if (qstrcmp(name, "LE_Text") == 0)
        appendText(QStringLiteral("!"));
    else if (qstrcmp(name, "ComboBoxFont") == 0)
        choose(name, 1);
    else
        stepUp(name);
}

void TFormMainTest::failIfAsked(const char *where) const
{
    // With m_failWhere empty, as init() leaves it, none of the callbacks throws.
    if (m_failWhere != QLatin1StringView(where))
        return;
    if (m_failKind == u"memory")
        throw std::bad_alloc();
    if (m_failKind == u"library")
        throw std::runtime_error("vector::reserve");
    // An int is not a std::exception, so only a catch (...) handler stops it. Every kind other
    // than the two above ends here.
    throw 42;
}

void TFormMainTest::scribble() const
{
    picture().fill(kScribble);
}

bool TFormMainTest::untouchedSinceScribble() const
{
    // The expected image takes the picture's present size and format, so only the colour is
    // tested, not whether the size has changed.
    QImage expected(picture().size(), picture().format());
    expected.fill(kScribble);
    return picture() == expected;
}

// Every redraw paints every pixel, starting from white.
bool TFormMainTest::redrawnSinceScribble() const
{
    const QImage &image = picture();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // One leftover pixel is enough to fail, so the check holds only for pictures that do
            // not themselves use the scribble colour.
            if (image.pixelColor(x, y) == kScribble)
                return false;
        }
    }
    return true;
}

QAction *TFormMainTest::stampsMenuItem(const QString &text)
{
    QMenu *menu = m_form->StampMenu()->StampsMenu();
    // Stands in for opening the menu, so that whatever is filled in on this signal is there before
    // the search.
    emit menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        // The match is exact, including any & that marks a shortcut letter.
        if (action->text() == text)
            return action;
    }
    qWarning("no item %s", qUtf8Printable(text));
    return nullptr;
}
