/*
 * Runs the real window on a temporary folder and checks what it stores, draws, reports and writes.
 * init puts the fields of the test class back to fixed values, newForm builds a window whose
 * environment callbacks read those fields, and startForm also runs the create sequence. Tests then
 * act mostly through key presses and clicks and compare the items, the picture, the collected
 * error texts and the bytes on disk. The error sink and the file fault hook are installed once for
 * the whole run and feed m_errors and m_faults. Fields that matter while the window is created
 * must be set between init and startForm.
 */
#include "app/formmain.h"
#include "app/stampmenu.h"
#include "state/namedstamps.h"
#include "stamp/exportoptions.h"
#include "system/apperror.h"
#include "widgets/errordisplay.h"
#include "system/fileio_p.h"
#include "system/fontfamilies.h"
#include "stamp/entryediting.h"
#include "locale/dateformat.h"
#include "testutil.h"
#include "versiondata.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QScopeGuard>
#include <QLineEdit>
#include <QMimeData>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMessageBox>
#include <QDialog>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

using namespace TestUtil;

namespace {

using Entries = QList<QStringList>; // each X, Y, Size, Text, FontName

// The clock's value for the tests that do not move it. The suggested file name
// stamp-2023-10-05.png and the date expectations below follow from it, so a change here has to be
// carried through to them.
const QDateTime kNow(QDate(2023, 10, 5), QTime(14, 30));
// A colour no redraw produces: while it fills the picture, nothing has drawn.
const QColor kScribble(0x12, 0x34, 0x56);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

// Ties a rule's spin edit to its place in the settings file and to the value it shows when no file
// exists.
struct TRuleControl
{
    const char *control;
    const char *section;
    const char *key;
    int defaultValue;
};

// The order is relied on: settingsBytes and restartRestoresSettings match their values to these
// rows by index, and settingsBytes needs the rows of one section side by side to write its heading
// once.
const TRuleControl kRules[] = {
    { "SE_1_X", "Line1", "X", 9 },     { "SE_1_Y", "Line1", "Y", 130 },
    { "SE_1_LEN", "Line1", "LEN", 300 }, { "SE_1_WIDTH", "Line1", "WIDTH", 8 },
    { "SE_2_X", "Line2", "X", 9 },     { "SE_2_Y", "Line2", "Y", 200 },
    { "SE_2_LEN", "Line2", "LEN", 300 }, { "SE_2_WIDTH", "Line2", "WIDTH", 8 },
};

// The entry list file as written: FF FE, then UTF-16LE lines ending CR LF.
QByteArray entryFileBytes(const Entries &entries)
{
    // Joins the five fields by TAB, so { "1", "2", "3", "A", "" } becomes 1, 2, 3, A and an empty
    // last field, closed by CR LF. Nothing is escaped: a field holding a TAB or a line break would
    // not come back as one field.
    QString text;
    for (const QStringList &fields : entries)
        text += fields.join(u'\t') + QStringLiteral("\r\n");
    return Utf16Le(text);
}

// The settings file as a first close writes it: the ten keys in order, LF ends.
QByteArray settingsBytes(int top, int left, const std::array<int, 8> &rules)
{
    QByteArray text = "[Form]\nTop=" + QByteArray::number(top) + "\nLeft=" + QByteArray::number(left) + "\n";
    const char *section = nullptr;
    // Writes a heading whenever the section differs from the one before. With { 9, 130, 300, 8, 9,
    // 200, 300, 8 } that gives [Line1] with X=9, Y=130, LEN=300, WIDTH=8 and then [Line2] with
    // X=9, Y=200, LEN=300, WIDTH=8. The names are compared by content, since equal literals need
    // not share an address.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (!section || qstrcmp(section, kRules[i].section) != 0) {
            section = kRules[i].section;
            text += "[" + QByteArray(section) + "]\n";
        }
        text += QByteArray(kRules[i].key) + "=" + QByteArray::number(rules[i]) + "\n";
    }
    return text;
}

} // namespace

// Qt Test calls the private slots in the order declared here, with init and cleanup around each
// data row. The helpers below them work on whatever window m_form holds at the time, so a test
// that restarts simply calls startForm again.
class TestFormMain final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void captionsWholeAtFirstShow_data();
    void captionsWholeAtFirstShow();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Text items
    void addToEmptyList();
    void labelIsCountPlusOne();
    void deleteMovesSelection_data();
    void deleteMovesSelection();
    void editingWithoutSelection_data();
    void editingWithoutSelection();
    void textChangeKeepsLabel();
    void fontNameOnLoad_data();
    void fontNameOnLoad();
    void windowsFaceKeptByteForByte();
    void fontList_data();
    void fontList();
    void installedFamiliesAreFontconfigNames();
    void firstEditWritesCanonicalNumbers_data();
    void firstEditWritesCanonicalNumbers();
    void selectionDoesNotRewriteEntry_data();
    void selectionDoesNotRewriteEntry();
    void pastedBreaksBecomeSpaces_data();
    void pastedBreaksBecomeSpaces();
    void longTextSurvivesAnEdit();
    void localeChangeRereadsSettings();
    void localeReadForTheFirstDatePattern();
    void stampDrawnWhenCreateStopsEarly();
    void furtherObserversChangeNoEvent();

    // Create and close sequences, settings file
    void firstStart();
    void firstCloseWritesBothFiles_data();
    void firstCloseWritesBothFiles();
    void restartRestoresSettings_data();
    void restartRestoresSettings();
    void settingsWriteFailureKeepsWindowOpen();
    void closeTriesBothFiles_data();
    void closeTriesBothFiles();
    void closeReplacesEachFileOnce();
    void failuresWithoutTextSayWhatFailed_data();
    void failuresWithoutTextSayWhatFailed();
    void filesLiveInTheDataFolder();

    // Entry list file
    void entriesComeBackAtNextStart();
    void unreadableEntryFile_data();
    void unreadableEntryFile();
    void entryFileStillLockedAtClose();
    void utf8EntryFileIsReadAndKept();
    void nonRegularFiles_data();
    void nonRegularFiles();
    void saveFaults_data();
    void saveFaults();
    void fullDiskKeepsBothFiles();
    void leftoverTemporariesRemovedAtStart();
    void entryFileSaveFailureKeepsEntries();

    // Title, version line, clipboard, redraw wiring
    void title_data();
    void title();
    void statusBarShowsVersionLine();
    void copyPutsShownImage();
    void redrawWiring_data();
    void redrawWiring();
    void unpickedDateFollowsTheClock_data();
    void unpickedDateFollowsTheClock();

    // Stamp menu
    void stampMenuItems();
    void transparentCopyRepeatsShownStamp();
    void everyClipboardTypeShowsTheStamp_data();
    void everyClipboardTypeShowsTheStamp();
    void ctrlCCopiesStampOutsideTextBoxes_data();
    void ctrlCCopiesStampOutsideTextBoxes();
    void savePng_data();
    void savePng();
    void savePngFailureKeepsOldFile_data();
    void savePngFailureKeepsOldFile();
    void pngFolderIsRemembered();
    void copiesStateTheExportSize_data();
    void copiesStateTheExportSize();

    // Named stamps (印影)
    void stampsMenuIsMadeOnFirstOpening();
    void savedStampLoadsIntoTheWindow();
    void savingAsksAgainForABadOrTakenName_data();
    void savingAsksAgainForABadOrTakenName();
    void deletingAsksFirst_data();
    void deletingAsksFirst();
    void dataStampIsMadeByKeyboard();

private:
    TFormMain *newForm();
    TFormMain *startForm();
    // Both paths follow m_exeName and leave m_dataFolder out. A test that sets a data folder has
    // to build its own paths, as filesLiveInTheDataFolder does.
    QString iniPath() const { return m_exeName + QStringLiteral(".INI"); }
    QString lstPath() const { return m_exeName + QStringLiteral(".lst"); }

    template <typename T>
    T *control(const char *name) const;
    QImage &picture() const;
    Entries entries() const;
    QStringList labels() const;
    // What the five editing controls show, in the entry's field order.
    QStringList shownValues() const;

    // What a user does.
    void click(const char *button);
    void choose(const char *comboBox, int index);
    void stepUp(const char *spinEdit);
    void typeNumber(const char *spinEdit, int value);
    void appendText(const QString &latin1);
    // Replaces the text the way an input method commits it.
    void replaceText(const QString &text);
    void edit(const char *control);
    // Throws the failure of the current row where the window asks the machine.
    void failIfAsked(const char *where) const;

    void scribble() const;
    bool untouchedSinceScribble() const;
    bool redrawnSinceScribble() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_exeName;
    QString m_dataFolder; // empty: the files lie beside the executable
    // No value means that the machine gave no user name, which the title test keeps apart from an
    // empty one. newForm copies it, so a later change reaches the next window and not the present
    // one.
    std::optional<QString> m_userName;
    QString m_hostName;
    QString m_shortDateFormat; // replaces the short date layout when set
    int m_formatReads = 0; // how often the window read the locale settings
    // Replaced by each newForm, so a pointer or reference taken from an earlier window must not be
    // used after a restart.
    std::unique_ptr<TFormMain> m_form;
    // The texts of the errors reported so far, without their first argument. Several tests clear
    // it halfway, so that the next comparison covers one action alone.
    QStringList m_errors;
    // Maps an operation on one exact path to the reason it shall fail with. An entry is not used
    // up: it fails the operation each time until the test erases it, which lets a test try a close
    // twice against the same fault.
    std::map<std::pair<TFileOp, QString>, QString> m_faults;
    QList<std::pair<TFileOp, QString>> m_fileOps; // every read and save, in order
    // Names the question that shall fail: "user name", "locale" or "fonts". Empty lets them all
    // pass. m_failKind picks what is thrown.
    QString m_failWhere;
    QString m_failKind;
    int m_pixelsPerInch = 96;
    QDateTime m_now; // what the clock says
    QString m_saveAnswer; // what the save dialog answers
    QStringList m_suggestedPaths; // what each save dialog was opened with
    // Answers the stamp menu's dialogs, one a dialog, in order; none left: cancel.
    QList<std::function<int(QDialog &)>> m_dialogAnswers;
    QStringList m_dialogsAsked; // object names of the dialogs, in order
    QString stampsFolder() const { return NamedStampsFolder(iniPath()); }
    QAction *stampsMenuItem(const QString &text);
};

void TestFormMain::initTestCase()
{
    // A closed window must not end the test run.
    QApplication::setQuitOnLastWindowClosed(false);
    // The sink and the hook below capture this object, so cleanupTestCase has to take them out
    // again before it is destroyed.
    SetErrorSinkForTesting([this](const QString &, const QString &text) { m_errors << text; });
    SetFileFaultHookForTesting([this](TFileOp op, const QString &path) -> std::optional<QString> {
        // The steps inside a save (WriteData, Sync, Rename) are not listed.
        if (op == TFileOp::Read || op == TFileOp::Write)
            m_fileOps.append({ op, path });
        // The hook is asked before the outcome of a file operation is settled: no value lets the
        // real operation go on, a text makes it fail with that text as the reason. Operation and
        // path must both match, so a fault on writing the list leaves reading it alone.
        const auto fault = m_faults.find({ op, path });
        if (fault == m_faults.end())
            return std::nullopt;
        return fault->second;
    });
}

void TestFormMain::cleanupTestCase()
{
    SetErrorSinkForTesting({});
    SetFileFaultHookForTesting({});
}

// The two starts differ in whether a list file exists, which decides whether an item is selected
// and its values are shown before the window first appears.
void TestFormMain::captionsWholeAtFirstShow_data()
{
    QTest::addColumn<bool>("savedStamp");
    QTest::newRow("first start, no files") << false;
    QTest::newRow("a saved stamp") << true;
}

// Each caption shows its whole text on every page the first time the window
// is shown, whatever files the start found.
void TestFormMain::captionsWholeAtFirstShow()
{
    QFETCH(bool, savedStamp);
    if (savedStamp) {
        QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ { "10", "20", "12", "総務部", "IPAGothic" } })));
    }
    startForm();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    auto *pages = control<QTabWidget>("PageControl1");
    // Each page is brought to the front in turn, because a label on a page behind is not visible
    // and would be passed over. Events run before measuring, so that the page has its final
    // layout.
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
        for (const QLabel *label : pages->widget(page)->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            // The width needed is measured in the label's own font; a caption that gets fewer
            // pixels than that would be cut off at its end.
            const int advance = QFontMetrics(label->font()).horizontalAdvance(label->text());
            QVERIFY2(label->width() >= advance,
                     qPrintable(QStringLiteral("%1 «%2»: %3 px wide, its text needs %4 px")
                                    .arg(label->objectName(), label->text())
                                    .arg(label->width())
                                    .arg(advance)));
        }
    }
}

// Runs before each test and each data row, and so undoes whatever the row before has set. Tests
// change these fields afterwards; m_formatReads is not among them, and the test that counts sets
// it to 0 itself.
void TestFormMain::init()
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
}

void TestFormMain::cleanup()
{
    // The window goes first, while its folder still exists and the fields its callbacks read are
    // in place.
    m_form.reset();
    m_faults.clear();
    m_dir.reset();
}

// Builds the window without running FormCreate, so that a test can change a page or paint over the
// picture first and then see what the create sequence does to it. The pointer returned is owned by
// m_form and lasts until the next newForm or cleanup.
TFormMain *TestFormMain::newForm()
{
    TFormEnvironment env;
    env.ExeName = m_exeName;
    env.DataFolder = m_dataFolder;
    env.PixelsPerInch = m_pixelsPerInch;
    env.DefaultFontPixelHeight = 16;
    env.Now = [this] { return m_now; };
    // The name is copied when the window is built, but failIfAsked reads the fields at the moment
    // of the call. That is how a test can let the start pass and have the same question fail at
    // the close.
    env.UserName = [this, user = m_userName] {
        failIfAsked("user name");
        return user;
    };
    env.HostName = [host = m_hostName] { return host; };
    // A reading that is made to fail is not counted, because the throw comes before the counter.
    // The date layout is read at each call, so a test can change it under a running window.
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
    // An empty answer stands for a cancelled dialog. The path suggested is recorded either way.
    env.AskSavePath = [this](QWidget *, const QString &, const QString &suggestedPath) {
        m_suggestedPaths << suggestedPath;
        return m_saveAnswer;
    };
    env.RunDialog = [this](QDialog &dialog) {
        m_dialogsAsked << dialog.objectName();
        // The dialog's name is recorded before it is answered, so a dialog that finds no answer
        // left is still listed. Each answer is taken off the list as it is used, which is why
        // tests must queue them before they trigger the action.
        return m_dialogAnswers.isEmpty() ? int(QDialog::Rejected) : m_dialogAnswers.takeFirst()(dialog);
    };
    // Destroys the old window before the new one is built. The assignment alone would construct
    // the second window while the first still lived on the same files.
    m_form.reset();
    m_form = std::make_unique<TFormMain>(std::move(env));
    return m_form.get();
}

TFormMain *TestFormMain::startForm()
{
    newForm()->FormCreate();
    return m_form.get();
}

// Finds a control by its object name and by type, so a control of that name but of another class
// counts as not found. A miss ends the whole run with a message, and callers therefore use the
// result without a check.
template <typename T>
T *TestFormMain::control(const char *name) const
{
    T *found = m_form->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("the window has no control %s", name);
    return found;
}

// Gives the live picture and not a copy: scribble writes into the window through it. A test that
// wants to compare with an earlier state has to keep picture().copy().
QImage &TestFormMain::picture() const
{
    return control<TImage>("Image1")->Picture();
}

// A window that has closed has given up its list and yields an empty result here, just like a list
// without items. Tests that must tell the two apart look at EntryList itself.
Entries TestFormMain::entries() const
{
    Entries list;
    if (!m_form->EntryList)
        return list;
    for (const TextEntry &entry : *m_form->EntryList)
        list << QStringList(entry.fields.begin(), entry.fields.end());
    return list;
}

QStringList TestFormMain::labels() const
{
    const auto *combo = control<QComboBox>("ComboBox1");
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The order X, Y, Size, Text, FontName is that of a stored item, so the result can be compared
// directly with a row of entries().
QStringList TestFormMain::shownValues() const
{
    return { control<QLineEdit>("SE_T_X")->text(), control<QLineEdit>("SE_T_Y")->text(),
             control<QLineEdit>("SE_T_SIZE")->text(), control<QLineEdit>("LE_Text")->text(),
             control<TComboBox>("ComboBoxFont")->Text() };
}

void TestFormMain::click(const char *button)
{
    QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
}

// Steps through the list with the arrow keys, so the window gets the events of a user's choice,
// and passes over the items in between. Going from colour 0 to colour 12 makes twelve choices. The
// limit on presses ends the loop if the keys have no effect, and the comparison then reports it.
void TestFormMain::choose(const char *comboBox, int index)
{
    auto *combo = control<QComboBox>(comboBox);
    for (int presses = 0; presses <= combo->count() && combo->currentIndex() != index; ++presses)
        QTest::keyClick(combo, combo->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(combo->currentIndex(), index);
}

void TestFormMain::stepUp(const char *spinEdit)
{
    QTest::keyClick(control<QLineEdit>(spinEdit), Qt::Key_Up);
}

// Selects the old number and types over it digit by digit, so the control passes through partial
// values: 250 arrives as 2, 25 and 250. Tests compare the state after the last key.
void TestFormMain::typeNumber(const char *spinEdit, int value)
{
    auto *edit = control<QLineEdit>(spinEdit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::number(value));
}

// keyClicks can send Latin-1 characters only, hence the parameter's name. Japanese text goes
// through replaceText.
void TestFormMain::appendText(const QString &latin1)
{
    auto *edit = control<QLineEdit>("LE_Text");
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, latin1);
}

// One insert over the selection, so the text changes as a whole and can hold characters no key
// event could carry.
void TestFormMain::replaceText(const QString &text)
{
    auto *edit = control<QLineEdit>("LE_Text");
    edit->selectAll();
    edit->insert(text);
}

// One edit of one text-page control, the way a user makes it.
void TestFormMain::edit(const char *name)
{
    if (qstrcmp(name, "LE_Text") == 0)
        appendText(QStringLiteral("!"));
    else if (qstrcmp(name, "ComboBoxFont") == 0)
        choose(name, 1);
    else
        stepUp(name);
}

void TestFormMain::failIfAsked(const char *where) const
{
    // Does nothing unless the test has chosen exactly this question. The kinds cover three catch
    // paths: a failed allocation, a standard exception with a text of its own, and below an int,
    // which is no standard exception at all.
    if (m_failWhere != QLatin1StringView(where))
        return;
    if (m_failKind == u"memory")
        throw std::bad_alloc();
    if (m_failKind == u"library")
        throw std::runtime_error("vector::reserve");
    throw 42;
}

void TestFormMain::scribble() const
{
    picture().fill(kScribble);
}

// Compares every pixel. This and redrawnSinceScribble are not opposites: a drawing that covered
// part of the picture would fail both.
bool TestFormMain::untouchedSinceScribble() const
{
    QImage expected(picture().size(), picture().format());
    expected.fill(kScribble);
    return picture() == expected;
}

// Every redraw paints every pixel, starting from white.
bool TestFormMain::redrawnSinceScribble() const
{
    const QImage &image = picture();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == kScribble)
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- text items

void TestFormMain::addToEmptyList()
{
    startForm();
    scribble();

    click("ButtonAdd");

    QCOMPARE(labels(), QStringList{ QStringLiteral("文字列1") });
    QCOMPARE(control<QComboBox>("ComboBox1")->currentIndex(), 0);
    // A new item is stored with empty numbers and no font, although the controls show 0 for them.
    // The zeros reach the item with its first edit.
    QCOMPARE(entries(), Entries({ { "", "", "", QStringLiteral("文字列1"), "" } }));
    QCOMPARE(shownValues(), QStringList({ "0", "0", "0", QStringLiteral("文字列1"), "" }));
    QCOMPARE(control<QComboBox>("ComboBoxFont")->currentIndex(), -1);
    QVERIFY2(untouchedSinceScribble(), "adding an item must not redraw");

    // One step raises the size from 0 to 1, and the same edit writes the other controls back too,
    // which turns the empty X and Y into "0".
    stepUp("SE_T_SIZE");
    QCOMPARE(entries(), Entries({ { "0", "0", "1", QStringLiteral("文字列1"), "" } }));
    QVERIFY(redrawnSinceScribble());
    QVERIFY(m_errors.isEmpty());
}

// The new label's number is the count of items plus one and is not checked against labels in use.
// Three items, the first deleted, leave 文字列2 and 文字列3; the count is 2, so the next is 文字列3 a
// second time. Items are told apart by position, so equal labels do no harm to the selection.
void TestFormMain::labelIsCountPlusOne()
{
    startForm();
    for (int i = 0; i < 3; ++i)
        click("ButtonAdd");
    choose("ComboBox1", 0);
    click("ButtonDel");
    QCOMPARE(labels(), QStringList({ QStringLiteral("文字列2"), QStringLiteral("文字列3") }));

    click("ButtonAdd");

    const QStringList expected{ QStringLiteral("文字列2"), QStringLiteral("文字列3"), QStringLiteral("文字列3") };
    QCOMPARE(labels(), expected);
    QStringList texts;
    for (const QStringList &entry : entries())
        texts << entry[TextEntry::Text];
    QCOMPARE(texts, expected);
    QCOMPARE(control<QComboBox>("ComboBox1")->currentIndex(), 2);
}

void TestFormMain::deleteMovesSelection_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<QStringList>("expectedLabels");

    const QString one = QStringLiteral("文字列1");
    const QString two = QStringLiteral("文字列2");
    const QString three = QStringLiteral("文字列3");
    QTest::newRow("first of three") << 3 << 0 << 0 << QStringList{ two, three };
    QTest::newRow("middle of three") << 3 << 1 << 1 << QStringList{ one, three };
    QTest::newRow("last of three selects the new last") << 3 << 2 << 1 << QStringList{ one, two };
    QTest::newRow("the only one leaves no selection") << 1 << 0 << -1 << QStringList{};
}

// After a deletion the selection keeps its index, so the item that followed moves into it; past
// the end it falls back to the new last one. Deleting index 2 of three selects 1, and deleting the
// only item gives -1.
void TestFormMain::deleteMovesSelection()
{
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(int, expectedIndex);
    QFETCH(QStringList, expectedLabels);

    startForm();
    // Every item gets values of its own, the second one X 20, Y 40 and font 2. The controls then
    // show which item the window really selected, which the labels alone would not prove.
    for (int i = 0; i < count; ++i) {
        click("ButtonAdd");
        typeNumber("SE_T_X", 10 * (i + 1));
        typeNumber("SE_T_Y", 20 * (i + 1));
        choose("ComboBoxFont", i + 1);
    }
    choose("ComboBox1", selected);
    const QStringList shownBefore = shownValues();
    scribble();

    click("ButtonDel");

    QCOMPARE(labels(), expectedLabels);
    QCOMPARE(entries().size(), expectedLabels.size());
    QCOMPARE(control<QComboBox>("ComboBox1")->currentIndex(), expectedIndex);
    // With no item left there is nothing to show, and the controls keep the values of the deleted
    // one.
    if (expectedIndex == -1)
        QCOMPARE(shownValues(), shownBefore);
    else
        QCOMPARE(shownValues(), entries().at(expectedIndex));
    // A deletion redraws even when no item is left, whereas adding one does not.
    QVERIFY(redrawnSinceScribble());
}

void TestFormMain::editingWithoutSelection_data()
{
    QTest::addColumn<bool>("deleteTheOnlyItem");

    QTest::newRow("no item yet") << false;
    QTest::newRow("the only item deleted") << true;
}

// Both rows end with no item selected, one because none was ever added and one by deletion. Edits
// must then go nowhere: no item may appear, nothing may be drawn and no error may be reported.
void TestFormMain::editingWithoutSelection()
{
    QFETCH(bool, deleteTheOnlyItem);

    startForm();
    if (deleteTheOnlyItem) {
        click("ButtonAdd");
        click("ButtonDel");
    }
    scribble();

    appendText(QStringLiteral("abc"));
    stepUp("SE_T_X");
    stepUp("SE_T_Y");
    stepUp("SE_T_SIZE");
    choose("ComboBoxFont", 2);

    QCOMPARE(entries(), Entries());
    QCOMPARE(labels(), QStringList());
    QVERIFY2(untouchedSinceScribble(), "an edit without a selected item must not redraw");
    QVERIFY(m_errors.isEmpty());
}

void TestFormMain::textChangeKeepsLabel()
{
    startForm();
    click("ButtonAdd");

    replaceText(QStringLiteral("社名"));

    // The text goes into the item while the list keeps the label it was added with. The numbers
    // show as "0" because this was the item's first edit.
    QCOMPARE(entries(), Entries({ { "0", "0", "0", QStringLiteral("社名"), "" } }));
    QCOMPARE(labels(), QStringList{ QStringLiteral("文字列1") });

    // Labels are made from the texts at the next start.
    QVERIFY(m_form->close());
    startForm();
    QCOMPARE(labels(), QStringList{ QStringLiteral("社名") });
}

void TestFormMain::fontNameOnLoad_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("editedControl");

    QTest::newRow("same name") << "IPAMincho" << "IPAMincho" << "LE_Text";
    QTest::newRow("differs in case") << "ipagothic" << "IPAGothic" << "SE_T_X";
    QTest::newRow("upper case with a blank") << "DEJAVU SANS" << "DejaVu Sans" << "SE_T_SIZE";
    QTest::newRow("unknown, text edited") << "NoSuchFont" << "" << "LE_Text";
    QTest::newRow("unknown, size edited") << "NoSuchFont" << "" << "SE_T_SIZE";
    QTest::newRow("unknown, x edited") << "NoSuchFont" << "" << "SE_T_X";
    QTest::newRow("unknown, y edited") << "NoSuchFont" << "" << "SE_T_Y";
    QTest::newRow("empty") << "" << "" << "SE_T_Y";
    // Windows faces drawn in an installed stand-in are in the list; without
    // the stand-in (no IPAPMincho here) a face is as unknown as any other.
    QTest::newRow("Windows face, stand-in installed") << "ＭＳ 明朝" << "ＭＳ 明朝" << "SE_T_SIZE";
    QTest::newRow("Latin Windows face") << "MS Gothic" << "MS Gothic" << "SE_T_X";
    QTest::newRow("Windows UI face") << "Segoe UI" << "Segoe UI" << "LE_Text";
    QTest::newRow("Windows face, no stand-in") << "ＭＳ Ｐ明朝" << "" << "SE_T_Y";
}

// The stored name is looked up without regard to case and shown in the list's spelling; a name the
// list lacks shows as an empty box. Loading leaves the item as it was. The first edit of any field
// then stores what the box shows, so "ipagothic" turns into "IPAGothic" and "NoSuchFont" into an
// empty name.
void TestFormMain::fontNameOnLoad()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, editedControl);

    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ { "10", "20", "12", "Item", stored } })));
    startForm();

    auto *fonts = control<TComboBox>("ComboBoxFont");
    QCOMPARE(fonts->Text(), shown);
    // No selected entry and an empty text go together, so a name that is missing from the list
    // cannot leave some other font selected.
    QCOMPARE(fonts->currentIndex() == -1, shown.isEmpty());
    QCOMPARE(entries(), Entries({ { "10", "20", "12", "Item", stored } }));

    edit(qPrintable(editedControl));

    QCOMPARE(entries().at(0)[TextEntry::FontName], shown);
}

// A list file written on Windows keeps its face names through edits of the
// other fields, down to the last byte.
void TestFormMain::windowsFaceKeptByteForByte()
{
    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ { "38", "88", "18", "$ggge年m月d日", "ＭＳ 明朝" },
                                                   { "72", "140", "28", "営業部", "ＭＳ ゴシック" } })));
    startForm();
    // The face must be found in the list, because each of the edits below stores the box's content
    // again. A face shown as empty would be lost with the first digit typed.
    QCOMPARE(control<TComboBox>("ComboBoxFont")->Text(), QStringLiteral("ＭＳ 明朝"));
    typeNumber("SE_T_SIZE", 20);
    typeNumber("SE_T_X", 40);
    choose("ComboBox1", 1);
    QCOMPARE(control<TComboBox>("ComboBoxFont")->Text(), QStringLiteral("ＭＳ ゴシック"));
    typeNumber("SE_T_Y", 150);
    QVERIFY(m_form->close());

    // Just the edited numbers differ from the file written above: 18 became 20, 38 became 40 and
    // 140 became 150.
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "40", "88", "20", "$ggge年m月d日", "ＭＳ 明朝" },
                                                    { "72", "150", "28", "営業部", "ＭＳ ゴシック" } }));
}

void TestFormMain::fontList_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing installed") << QStringList() << QStringList{ "Default" };
    // A repeated name is dropped, but names that differ only in case are two entries: "C059" comes
    // once, "Noto Sans" and "noto sans" both stay.
    QTest::newRow("sorted, each once") << QStringList{ "Noto Sans", "C059", "noto sans", "C059" }
                                       << QStringList{ "C059", "Default", "Noto Sans", "noto sans" };
    QTest::newRow("Windows faces with their stand-ins")
        << QStringList{ "IPAMincho", "DejaVu Sans" }
        << QStringList{ "Default", "DejaVu Sans", "IPAMincho", "MS Mincho", "Segoe UI", "ＭＳ 明朝" };
    // IPAGothic brings in MS Gothic and ＭＳ ゴシック as faces it stands in for. The second is installed
    // here as well and must still be listed once.
    QTest::newRow("an installed Windows face once")
        << QStringList{ "ＭＳ ゴシック", "IPAGothic" }
        << QStringList{ "Default", "IPAGothic", "MS Gothic", "ＭＳ ゴシック" };
}

void TestFormMain::fontList()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, expected);

    // The list is built by a function of its own, so no window is needed. The C locale fixes the
    // sorting order, which would otherwise depend on the machine.
    QCOMPARE(FontListItems(installed, QLocale::c()), expected);
}

void TestFormMain::installedFamiliesAreFontconfigNames()
{
    QProcess fcList;
    fcList.start(QStringLiteral("fc-list"), { QStringLiteral(":"), QStringLiteral("family") });
    // The tool gives the independent list to compare with, so without it there is nothing to
    // check.
    if (!fcList.waitForFinished(30000) || fcList.exitCode() != 0)
        SORAMINE_SKIP_WITHOUT_TOOL("fc-list did not run");
    QSet<QString> expected;
    // One line can hold several names of the same font, parted by commas, and each counts as a
    // family. The split leaves commas after a backslash alone, and the backslashes are taken out
    // afterwards, so the output "A\-B" gives the name "A-B".
    for (const QString &line : QString::fromUtf8(fcList.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        // fc-list separates a font's names by commas and escapes the
        // characters it uses itself with a backslash.
        for (QString name : line.split(QRegularExpression(QStringLiteral("(?<!\\\\),"))))
            expected.insert(name.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1")));
    }
    const QStringList families = InstalledFontFamilies();
    // A set compares without regard to order, but it would also hide a name returned twice; the
    // size check after it catches that.
    QCOMPARE(QSet<QString>(families.begin(), families.end()), expected);
    QCOMPARE(families.size(), expected.size()); // each once
}

void TestFormMain::firstEditWritesCanonicalNumbers_data()
{
    QTest::addColumn<QStringList>("loaded"); // X, Y, Size
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("letters") << QStringList{ "abc", "abc", "abc" } << QStringList{ "0", "0", "0" };
    QTest::newRow("blank and signs") << QStringList{ " 12", "+7", " -3" } << QStringList{ "12", "7", "-3" };
    QTest::newRow("hexadecimal") << QStringList{ "$1F", "0x10", "x1f" } << QStringList{ "31", "16", "31" };
    QTest::newRow("trailing blank, empty") << QStringList{ "12 ", "5 ", "" } << QStringList{ "0", "0", "0" };
    QTest::newRow("32-bit range") << QStringList{ "99999999999", "-2147483648", "2147483647" }
                                  << QStringList{ "0", "-2147483648", "2147483647" };
}

// The numbers are kept as loaded until something is edited. Then each is stored as the control
// understood it: leading blanks, a plus sign and hexadecimal forms are read, so "$1F" becomes
// "31", while a trailing blank or a number beyond 32 bits makes it "0". The edit is made in the
// text box to show that a field that was not touched is rewritten too.
void TestFormMain::firstEditWritesCanonicalNumbers()
{
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, stored);

    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ loaded + QStringList{ "Item", "IPAGothic" } })));
    startForm();
    QCOMPARE(entries(), Entries({ loaded + QStringList{ "Item", "IPAGothic" } }));
    scribble();

    appendText(QStringLiteral("!"));

    QCOMPARE(entries(), Entries({ stored + QStringList{ "Item!", "IPAGothic" } }));
    QVERIFY(redrawnSinceScribble());
}

void TestFormMain::selectionDoesNotRewriteEntry_data()
{
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<QStringList>("shown");

    const QStringList first{ "12", "7", "20", "Alpha", "IPAGothic" };
    const QStringList second{ "3", "16", "9", "Beta", "" };
    QTest::newRow("first, selected at start") << QList<int>{} << first;
    QTest::newRow("second, chosen") << QList<int>{ 1 } << second;
    // Going there and back makes the window load both items, so a write during either change of
    // selection would show up in the list.
    QTest::newRow("second, then back to the first") << QList<int>{ 1, 0 } << first;
}

void TestFormMain::selectionDoesNotRewriteEntry()
{
    QFETCH(QList<int>, choices);
    QFETCH(QStringList, shown);

    // Numbers a rewrite would make canonical, and a font a rewrite would drop.
    const Entries loaded{ { " 12", "+7", "$14", "Alpha", "ipagothic" }, { "0x3", " 16", "+9", "Beta", "NoSuchFont" } };
    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes(loaded)));
    startForm();

    // Filling the controls must not count as an edit. The box shows "$14" as 20 and "ipagothic" as
    // IPAGothic, and if that went back into the item, merely looking at it would change the file.
    for (int index : choices)
        choose("ComboBox1", index);

    QCOMPARE(entries(), loaded);
    QCOMPARE(shownValues(), shown);
}

void TestFormMain::pastedBreaksBecomeSpaces_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("stored");

    QTest::newRow("TAB") << "A\tB" << "A B";
    QTest::newRow("LF") << "A\nB" << "A B";
    QTest::newRow("CR") << "A\rB" << "A B";
    // Each character is replaced by one space, so CR LF gives two. Nothing is merged or trimmed.
    QTest::newRow("CR LF") << "A\r\nB" << "A  B";
    QTest::newRow("at both ends") << "\tA\tB\r\n" << " A B  ";
}

void TestFormMain::pastedBreaksBecomeSpaces()
{
    QFETCH(QString, pasted);
    QFETCH(QString, stored);

    startForm();
    click("ButtonAdd");
    auto *edit = control<QLineEdit>("LE_Text");
    QGuiApplication::clipboard()->setText(pasted);
    // Makes sure that the clipboard holds the breaks as given; otherwise a platform that changed
    // them would look like a passing conversion.
    QCOMPARE(QGuiApplication::clipboard()->text(), pasted);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(entries(), Entries({ { "0", "0", "0", stored, "" } }));

    // The saved item is one line and reads back as it is held.
    QVERIFY(m_form->close());
    // TAB parts the fields and CR LF ends the item in this file. A break that stayed in the text
    // would split the item at the next start.
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "0", "0", "0", stored, "" } }));
}

void TestFormMain::longTextSurvivesAnEdit()
{
    // Longer than a line edit holds by default: an edit of another control
    // writes the text box back into the item and must not cut it.
    const QString text = QString(40000, u'長');
    // A QLineEdit holds 32767 characters unless told otherwise, so 40000 would lose its end if the
    // limit were left alone.
    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ { "1", "2", "3", text, "" } })));
    startForm();

    // Only X is touched, but the edit stores the text box as well, and that is where a shortened
    // text would get into the item.
    stepUp("SE_T_X");

    QCOMPARE(entries(), Entries({ { "2", "2", "3", text, "" } }));
}

void TestFormMain::localeReadForTheFirstDatePattern()
{
    // A stamp without date patterns starts without the locale's data.
    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ { "40", "100", "20", "総務部", "" } })));
    // init does not reset this counter, so the count starts here.
    m_formatReads = 0;
    startForm();
    QCOMPARE(m_formatReads, 0);

    // The first date pattern reads it, in time for its own redraw; later
    // redraws keep it.
    replaceText(QStringLiteral("$yyyy.mm.dd"));
    QCOMPARE(m_formatReads, 1);
    stepUp("SE_T_X");
    QCOMPARE(m_formatReads, 1);
}

void TestFormMain::stampDrawnWhenCreateStopsEarly()
{
    QVERIFY(WriteFileBytes(iniPath(), "[Line1]\r\nY=60\r\n"));
    startForm();
    // The reference picture comes from a start without a fault. Y=60 makes it differ from the
    // default stamp, so a window that drew without applying the file could not match it.
    const QImage complete = picture().copy();

    // The font list fails after the settings were applied: the sequence
    // ends there, and the stamp still shows them.
    m_failKind = QStringLiteral("memory");
    m_failWhere = QStringLiteral("fonts");
    startForm();
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(picture(), complete);
}

void TestFormMain::localeChangeRereadsSettings()
{
    // "$" alone prints the short date, so the layout shows in the stamp.
    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ { "40", "100", "20", "$", "" } })));
    m_shortDateFormat = QStringLiteral("'AAAA'");
    startForm();
    // A copy, because picture() refers to the image the window goes on drawing into.
    const QImage before = picture().copy();

    m_shortDateFormat = QStringLiteral("'BBBB'");
    scribble();
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(m_form.get(), &change);
    QVERIFY(untouchedSinceScribble()); // read again, but nothing redraws

    // Two steps up and two down bring the rule back to its first position and cause the redraw
    // that the locale change itself does not.
    stepUp("SE_1_X");
    stepUp("SE_1_X"); // back where it was, so only the date text differs
    QTest::keyClick(control<QWidget>("SE_1_X"), Qt::Key_Down);
    QTest::keyClick(control<QWidget>("SE_1_X"), Qt::Key_Down);
    QVERIFY(picture() != before);

    m_shortDateFormat = QStringLiteral("'AAAA'");
    QCoreApplication::sendEvent(m_form.get(), &change);
    stepUp("SE_1_X");
    QTest::keyClick(control<QWidget>("SE_1_X"), Qt::Key_Down);
    // With the first layout back the picture must be identical again. This shows that the steps on
    // the rule left nothing behind and that the difference above came from the date text.
    QCOMPARE(picture(), before);
}

// Which of its two events a list fires is settled when the window wires it:
// a further observer of the other signal must not silence the handler.
void TestFormMain::furtherObserversChangeNoEvent()
{
    startForm();
    click("ButtonAdd");
    click("ButtonAdd");
    int observed = 0;
    // Both observers attach to the signal the window does not use for that list: OnSelect on the
    // fonts and OnChange on the items. The window's own handlers must go on working, and the
    // counter must stay at 0 because each list fires the event chosen at wiring.
    connect(control<TComboBox>("ComboBoxFont"), &TComboBox::OnSelect, this, [&] { ++observed; });
    connect(control<TComboBox>("ComboBox1"), &TComboBox::OnChange, this, [&] { ++observed; });

    choose("ComboBoxFont", control<TComboBox>("ComboBoxFont")->IndexOf(QStringLiteral("IPAMincho")));
    QCOMPARE(entries().at(1)[TextEntry::FontName], QStringLiteral("IPAMincho"));
    choose("ComboBox1", 0);
    QCOMPARE(control<QLineEdit>("LE_Text")->text(), QStringLiteral("文字列1"));

    QCOMPARE(observed, 0);
}

// ------------------------------------------------ create and close sequences

void TestFormMain::firstStart()
{
    newForm();
    auto *pages = control<QTabWidget>("PageControl1");
    // Leaves the window on its last page, so that finding the text page in front afterwards is the
    // work of FormCreate and not the initial state.
    pages->setCurrentIndex(pages->count() - 1);

    m_form->FormCreate();

    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_form->pos(), QPoint(0, 0));
    QCOMPARE(pages->currentWidget(), control<QWidget>("TabSheetStr"));
    for (const TRuleControl &rule : kRules)
        QCOMPARE(control<TSpinEdit>(rule.control)->Value(), rule.defaultValue);
    QCOMPARE(labels(), QStringList());
    QCOMPARE(entries(), Entries());
    // Without a loaded item there is nothing for edits to be stored in; entriesComeBackAtNextStart
    // shows the flag set when the file had items.
    QVERIFY(!m_form->SyncEnabled);
    // The circle and the two rules in black on white.
    QCOMPARE(picture().size(), QSize(256, 256));
    QCOMPARE(picture().pixelColor(0, 0), kWhite);
    // Samples along the middle column: the circle's upper edge at 5, the rules at their default Y
    // of 130 and 200, and the blank halfway between them at 165.
    QCOMPARE(picture().pixelColor(128, 5), kBlack);
    QCOMPARE(picture().pixelColor(128, 130), kBlack);
    QCOMPARE(picture().pixelColor(128, 200), kBlack);
    QCOMPARE(picture().pixelColor(128, 165), kWhite);
    // A start creates no files; they first appear at the close.
    QVERIFY(!QFile::exists(iniPath()));
    QVERIFY(!QFile::exists(lstPath()));
}

void TestFormMain::firstCloseWritesBothFiles_data()
{
    QTest::addColumn<bool>("byExitButton");

    QTest::newRow("closed by the window") << false;
    QTest::newRow("closed by ButtonExit") << true;
}

void TestFormMain::firstCloseWritesBothFiles()
{
    QFETCH(bool, byExitButton);

    startForm();
    // Two different numbers, so that swapped coordinates would show. move takes x first, the file
    // has Top first: (200, 120) must be saved as Top=120 and Left=200.
    m_form->move(200, 120);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(m_form->pos(), QPoint(200, 120));

    if (byExitButton)
        click("ButtonExit");
    else
        QVERIFY(m_form->close());

    QVERIFY(m_errors.isEmpty());
    QVERIFY(!m_form->isVisible());
    QCOMPARE(ReadFileBytes(iniPath()), settingsBytes(120, 200, { 9, 130, 300, 8, 9, 200, 300, 8 }));
    // A list without items is still written, as the two bytes of the mark alone.
    QCOMPARE(ReadFileBytes(lstPath()), QByteArray("\xFF\xFE", 2));
    // A close that succeeds gives up the list. The failing closes further down check the opposite,
    // that the list is still there.
    QVERIFY(!m_form->EntryList);
}

void TestFormMain::restartRestoresSettings_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QList<int>>("rules");

    QTest::newRow("moved, rules changed") << QPoint(200, 120) << QList<int>{ 10, 120, 250, 4, 20, 190, 200, 2 };
    QTest::newRow("negative and zero") << QPoint(-40, 0) << QList<int>{ -5, 0, -300, 0, 0, -1, 0, -8 };
    // The smallest int is written as a subtraction, because the literal 2147483648 does not fit an
    // int and the minus sign would apply to it only afterwards.
    QTest::newRow("32-bit ends") << QPoint(7, 3)
                                 << QList<int>{ 2147483647, -2147483647 - 1, 1, 2, 3, 4, 5, 2147483647 };
}

void TestFormMain::restartRestoresSettings()
{
    QFETCH(QPoint, position);
    QFETCH(QList<int>, rules);

    startForm();
    m_form->move(position);
    // The values are matched to the controls by their index in kRules and read back in the same
    // order below.
    for (int i = 0; i < rules.size(); ++i)
        typeNumber(kRules[i].control, rules[i]);
    QVERIFY(m_form->close());

    startForm();

    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_form->pos(), position);
    QList<int> restored;
    for (const TRuleControl &rule : kRules)
        restored << control<TSpinEdit>(rule.control)->Value();
    QCOMPARE(restored, rules);
}

void TestFormMain::settingsWriteFailureKeepsWindowOpen()
{
    startForm();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    click("ButtonAdd");
    typeNumber("SE_T_X", 12);
    // The write itself fails, so this case needs neither file permissions nor a certain user and
    // runs the same as root.
    m_faults[{ TFileOp::Write, iniPath() }] = QStringLiteral("Permission denied");

    // The refused close is the rule behind this test: a window that could not save must stay,
    // because its items may exist nowhere else.
    QVERIFY(!m_form->close());

    QCOMPARE(m_errors, QStringList{ iniPath() + QStringLiteral(" に書き込めません。Permission denied.") });
    QVERIFY(m_form->isVisible());
    QCOMPARE(entries(), Entries({ { "12", "0", "0", QStringLiteral("文字列1"), "" } }));
    QCOMPARE(labels(), QStringList{ QStringLiteral("文字列1") });
    QVERIFY(!QFile::exists(iniPath()));
    // The list was still saved: the failed settings file costs no items.
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "12", "0", "0", QStringLiteral("文字列1"), "" } }));

    // The window still works, and the next close runs the whole sequence.
    typeNumber("SE_T_Y", 34);
    // The fault would hold for as long as it is listed, so it must go before the second close can
    // succeed.
    m_faults.clear();
    m_errors.clear();
    click("ButtonExit");

    QVERIFY(m_errors.isEmpty());
    QVERIFY(!m_form->isVisible());
    // The window was never moved, hence 0 and 0 for its position.
    QCOMPARE(ReadFileBytes(iniPath()), settingsBytes(0, 0, { 9, 130, 300, 8, 9, 200, 300, 8 }));
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "12", "34", "0", QStringLiteral("文字列1"), "" } }));
}

void TestFormMain::closeTriesBothFiles_data()
{
    QTest::addColumn<QString>("iniBlock"); // "", "folder" or "unreadable"
    QTest::addColumn<bool>("lstBlocked"); // a folder where the list belongs

    QTest::newRow("settings file is a folder") << "folder" << false;
    QTest::newRow("settings file unreadable") << "unreadable" << false;
    QTest::newRow("list is a folder") << "" << true;
    QTest::newRow("both are folders") << "folder" << true;
}

// Whichever file fails, the close tries the other, shows one error naming
// each failed file with its reason, and keeps the window open.
void TestFormMain::closeTriesBothFiles()
{
    QFETCH(QString, iniBlock);
    QFETCH(bool, lstBlocked);

    if (iniBlock == u"folder") {
        // A folder under the file's name makes the write fail for real, with the system's own
        // reason, and without the fault hook.
        QVERIFY(QDir().mkdir(iniPath()));
    } else if (iniBlock == u"unreadable") {
        QVERIFY(WriteFileBytes(iniPath(), settingsBytes(5, 6, { 1, 2, 3, 4, 5, 6, 7, 8 })));
        // The old settings are read again at the close so that the new values can be put into
        // them. If that reading fails, the file must be left alone and not replaced by one made
        // from nothing.
        m_faults[{ TFileOp::Read, iniPath() }] = QStringLiteral("Permission denied");
    }
    if (lstBlocked)
        QVERIFY(QDir().mkdir(lstPath()));
    startForm();
    // The start may already have reported a file it could not read. From here on only the errors
    // of the close count.
    m_errors.clear();
    click("ButtonAdd");

    QVERIFY(!m_form->close());

    const QString iniReason = iniBlock == u"folder" ? qt_error_string(EISDIR) : QStringLiteral("Permission denied");
    QStringList lines;
    if (!iniBlock.isEmpty())
        lines << iniPath() + QStringLiteral(" に書き込めません。") + iniReason + QStringLiteral(".");
    if (lstBlocked)
        lines << QStringLiteral("ファイル \"%1\" を作成できません。%2.").arg(lstPath(), qt_error_string(EISDIR));
    // One error with one line for each failed file, the settings before the list. Two separate
    // errors would not equal this list of one.
    QCOMPARE(m_errors, QStringList{ lines.join(u'\n') });
    QVERIFY(m_form->EntryList);
    QCOMPARE(entries().size(), 1);
    if (!lstBlocked)
        QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "", "", "", QStringLiteral("文字列1"), "" } }));
    if (iniBlock.isEmpty())
        QCOMPARE(ReadFileBytes(iniPath()), settingsBytes(0, 0, { 9, 130, 300, 8, 9, 200, 300, 8 }));
    // The unreadable file still holds its old values, byte for byte.
    if (iniBlock == u"unreadable")
        QCOMPARE(ReadFileBytes(iniPath()), settingsBytes(5, 6, { 1, 2, 3, 4, 5, 6, 7, 8 }));

    // The session's end (or SIGTERM) saves whatever can be saved the same way.
    m_errors.clear();
    // The save without a window to keep open hands the failure to its caller as an exception and
    // does not report it by itself.
    QVERIFY_THROWS_EXCEPTION(TAppError, m_form->SaveState());
}

void TestFormMain::closeReplacesEachFileOnce()
{
    QVERIFY(WriteFileBytes(iniPath(), QByteArray("; mine\n") + settingsBytes(5, 6, { 1, 2, 3, 4, 5, 6, 7, 8 })));
    startForm();
    click("ButtonAdd");
    typeNumber("SE_1_X", 11);
    // Drops the reads of the start, so the list below shows the operations of the close alone.
    m_fileOps.clear();

    QVERIFY(m_form->close());

    // The settings are read once and written once although several keys change. Writing key by key
    // would replace the file again and again and could leave it half updated between two of them.
    const QList<std::pair<TFileOp, QString>> expected{ { TFileOp::Read, iniPath() },
                                                       { TFileOp::Write, iniPath() },
                                                       { TFileOp::Write, lstPath() } };
    QCOMPARE(m_fileOps, expected);
    // The user's comment line and the values that did not change stay in place; of the ten keys
    // just X of Line1 went from 1 to 11.
    QCOMPARE(ReadFileBytes(iniPath()), QByteArray("; mine\n") + settingsBytes(5, 6, { 11, 2, 3, 4, 5, 6, 7, 8 }));
}

void TestFormMain::failuresWithoutTextSayWhatFailed_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown");

    const QString noMemory = QStringLiteral("メモリが不足しています.");
    const QString unexpected = QStringLiteral("予期しないエラーが発生しました");
    QTest::newRow("create, out of memory")
        << "fonts" << "memory" << QStringLiteral("読み込みに失敗しました。") + noMemory;
    QTest::newRow("close, out of memory")
        << "user name" << "memory" << QStringLiteral("保存に失敗しました。") + noMemory;
    QTest::newRow("close, library error")
        << "user name" << "library" << QStringLiteral("保存に失敗しました。") + unexpected + " (vector::reserve)";
    QTest::newRow("close, unknown object")
        << "user name" << "unknown" << QStringLiteral("保存に失敗しました。") + unexpected + ".";
    QTest::newRow("locale change, out of memory")
        << "locale" << "memory" << QStringLiteral("地域設定の読み込みに失敗しました。") + noMemory;
}

// An exception without a readable text must still tell the user which action failed. Each row
// makes one question to the machine throw and expects the sentence for that action, followed by
// the general reason; a standard exception adds its own text in brackets.
void TestFormMain::failuresWithoutTextSayWhatFailed()
{
    QFETCH(QString, where);
    QFETCH(QString, kind);
    QFETCH(QString, shown);

    m_failKind = kind;
    // The fonts are asked for during the create sequence, so this fault must be in place before
    // the start. The other two are set after it, or the start itself would meet them.
    if (where == u"fonts")
        m_failWhere = where;
    startForm();
    m_failWhere = where;

    if (where == u"user name") {
        QVERIFY(!m_form->close());
    } else if (where == u"locale") {
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(m_form.get(), &change);
    }

    QCOMPARE(m_errors, QStringList{ shown });
    // The window works on, and closes once nothing fails.
    m_failWhere.clear();
    m_errors.clear();
    click("ButtonAdd");
    QCOMPARE(labels(), QStringList{ QStringLiteral("文字列1") });
    QVERIFY(m_form->close());
    QVERIFY(m_errors.isEmpty());
}

void TestFormMain::filesLiveInTheDataFolder()
{
    // An installed program: the files keep the executable's name but lie in
    // the folder decided at start-up, for reading and for writing.
    m_exeName = m_dir->filePath(QStringLiteral("bin/Tool2"));
    m_dataFolder = m_dir->filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(m_dataFolder));
    const QString ini = m_dataFolder + QStringLiteral("/Tool2.INI");
    const QString lst = m_dataFolder + QStringLiteral("/Tool2.lst");
    QVERIFY(WriteFileBytes(ini, "[Line1]\nX=20\n"));
    QVERIFY(WriteFileBytes(lst, entryFileBytes({ { "1", "2", "3", "Item", "" } })));

    startForm();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_form->windowTitle(), QStringLiteral("ソラミネ(yamada)[PC-0123]"));
    QCOMPARE(control<QLineEdit>("SE_1_X")->text(), QStringLiteral("20"));
    QCOMPARE(entries(), Entries({ { "1", "2", "3", "Item", "" } }));

    // The error names the file actually used.
    m_faults[{ TFileOp::Write, ini }] = QStringLiteral("Permission denied");
    QVERIFY(!m_form->close());
    QCOMPARE(m_errors, QStringList{ ini + QStringLiteral(" に書き込めません。Permission denied.") });
    m_faults.clear();
    QVERIFY(m_form->close());
    // The file keeps its own order: [Line1] stays first with X=20 and receives its missing keys,
    // and the sections it did not have follow after it.
    QCOMPARE(ReadFileBytes(ini), "[Line1]\nX=20\nY=130\nLEN=300\nWIDTH=8\n[Form]\nTop=0\nLeft=0\n"
                             "[Line2]\nX=9\nY=200\nLEN=300\nWIDTH=8\n");
    QCOMPARE(ReadFileBytes(lst), entryFileBytes({ { "1", "2", "3", "Item", "" } }));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("bin"))));
}

// ---------------------------------------------------------- entry list file

void TestFormMain::entriesComeBackAtNextStart()
{
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("営業部"));
    // The position is looked up by name, because the list also holds entries that are not in the
    // injected families.
    choose("ComboBoxFont", control<TComboBox>("ComboBoxFont")->IndexOf(QStringLiteral("IPAMincho")));
    typeNumber("SE_T_X", 12);
    typeNumber("SE_T_Y", 40);
    typeNumber("SE_T_SIZE", 24);
    click("ButtonAdd");
    replaceText(QStringLiteral("$yyyy.mm.dd"));
    choose("ComboBoxFont", control<TComboBox>("ComboBoxFont")->IndexOf(QStringLiteral("IPAGothic")));
    typeNumber("SE_T_X", 30);
    typeNumber("SE_T_Y", 110);
    typeNumber("SE_T_SIZE", 20);
    // Kept as a copy to compare with the stamp drawn by the next window, which knows the items
    // from the file alone.
    const QImage shown = picture().copy();
    QVERIFY(m_form->close());

    const Entries saved{ { "12", "40", "24", QStringLiteral("営業部"), "IPAMincho" },
                         { "30", "110", "20", "$yyyy.mm.dd", "IPAGothic" } };
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes(saved));

    startForm();

    QVERIFY(m_errors.isEmpty());
    QCOMPARE(entries(), saved);
    QCOMPARE(labels(), QStringList({ QStringLiteral("営業部"), "$yyyy.mm.dd" }));
    QCOMPARE(control<QComboBox>("ComboBox1")->currentIndex(), 0);
    // The first item is selected at the start and shown without a rewrite, so the controls match
    // the saved strings.
    QCOMPARE(shownValues(), saved.at(0));
    QVERIFY(m_form->SyncEnabled);
    QCOMPARE(picture(), shown);
}

void TestFormMain::unreadableEntryFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<QString>("error"); // "<path>" stands for the file's path

    const QString encodingError = QStringLiteral(
        "Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません.");
    // The bytes are a proper list here and the failure comes from opening it. The other two rows
    // can be opened but not decoded: a lone FF is no UTF-8, and the mark followed by one byte
    // leaves half of a UTF-16 unit.
    QTest::newRow("cannot be opened") << entryFileBytes({ { "1", "2", "3", "A", "" }, { "4", "5", "6", "B", "" } })
                                      << true << QStringLiteral("ファイル <path> は開けません。 Permission denied ");
    QTest::newRow("one byte, not UTF-8") << QByteArray("\xFF", 1) << false << encodingError;
    QTest::newRow("mark and one byte") << QByteArray("\xFF\xFE\x41", 3) << false << encodingError;
}

void TestFormMain::unreadableEntryFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readFails);
    QFETCH(QString, error);

    // Rule values equal to the spin edits' initial 0 fire nothing, so any
    // drawing at all would come from the create sequence's last step.
    QVERIFY(WriteFileBytes(iniPath(), settingsBytes(0, 0, { 0, 0, 0, 0, 0, 0, 0, 0 })));
    QVERIFY(WriteFileBytes(lstPath(), bytes));
    if (readFails)
        m_faults[{ TFileOp::Read, lstPath() }] = QStringLiteral("Permission denied");
    newForm();
    auto *pages = control<QTabWidget>("PageControl1");
    // Puts another page in front. It must still be there afterwards, since the step that returns
    // to the text page comes after the one that fails.
    pages->setCurrentWidget(control<QWidget>("TabSheetOther"));
    // Painted between construction and FormCreate, so that any drawing of the create sequence
    // would wipe it out.
    scribble();

    m_form->FormCreate();

    QCOMPARE(m_errors, QStringList{ error.replace(QStringLiteral("<path>"), lstPath()) });
    QCOMPARE(labels(), QStringList());
    QCOMPARE(entries(), Entries());
    QCOMPARE(pages->currentWidget(), control<QWidget>("TabSheetOther"));
    QVERIFY2(untouchedSinceScribble(), "the final redraw must be skipped");
    // The steps before the failure have run.
    QCOMPARE(m_form->windowTitle(), QStringLiteral("ソラミネ(yamada)[PC-0123]"));

    // The window works on.
    m_faults.clear();
    m_errors.clear();
    click("ButtonAdd");
    stepUp("SE_T_X");
    QVERIFY(redrawnSinceScribble());
    QCOMPARE(entries(), Entries({ { "1", "0", "0", QStringLiteral("文字列1"), "" } }));

    // The first save keeps what the unread file held.
    QVERIFY(m_form->close());
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(ReadFileBytes(lstPath() + QStringLiteral(".bak")), bytes);
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "1", "0", "0", QStringLiteral("文字列1"), "" } }));
}

void TestFormMain::entryFileStillLockedAtClose()
{
    const QByteArray bytes = entryFileBytes({ { "1", "2", "3", "A", "" } });
    QVERIFY(WriteFileBytes(lstPath(), bytes));
    // This fault stays in place to the end of the test, so both closes deal with a list that
    // cannot be read.
    m_faults[{ TFileOp::Read, lstPath() }] = QStringLiteral("Permission denied");
    startForm();
    QCOMPARE(m_errors.size(), 1);
    m_errors.clear();
    click("ButtonAdd");

    // The backup is a rename, which needs no read: when even that fails, the
    // create error names the backup, the file stays, and the window stays.
    m_faults[{ TFileOp::Rename, lstPath() + QStringLiteral(".bak") }] = QStringLiteral("Read-only file system");
    QVERIFY(!m_form->close());
    QCOMPARE(m_errors, QStringList{ QStringLiteral("ファイル \"%1.bak\" を作成できません。Read-only file system.")
                                        .arg(lstPath()) });
    QCOMPARE(ReadFileBytes(lstPath()), bytes);
    QVERIFY(!QFile::exists(lstPath() + QStringLiteral(".bak")));
    // The item added in the meantime survives the failed close and is what the second close
    // writes.
    QCOMPARE(entries().size(), 1);

    // Still unreadable, but the folder is writable: the file is kept by its name.
    m_faults.erase({ TFileOp::Rename, lstPath() + QStringLiteral(".bak") });
    m_errors.clear();
    QVERIFY(m_form->close());
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(ReadFileBytes(lstPath() + QStringLiteral(".bak")), bytes);
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "", "", "", QStringLiteral("文字列1"), "" } }));
}

void TestFormMain::utf8EntryFileIsReadAndKept()
{
    // UTF-8 without a mark and with LF ends, as an editor or a script might write it. The program
    // reads it, but it is not the layout the program saves.
    const QByteArray utf8 = QStringLiteral("12\t40\t24\t営業部\tIPAMincho\n").toUtf8();
    QVERIFY(WriteFileBytes(lstPath(), utf8));
    startForm();
    QVERIFY(m_errors.isEmpty());
    const Entries loaded{ { "12", "40", "24", QStringLiteral("営業部"), "IPAMincho" } };
    QCOMPARE(entries(), loaded);
    QCOMPARE(labels(), QStringList{ QStringLiteral("営業部") });

    // A first save that fails puts the original back where it was.
    m_faults[{ TFileOp::WriteData, lstPath() }] = QStringLiteral("No space left on device");
    QVERIFY(!m_form->close());
    QCOMPARE(m_errors.size(), 1);
    // By the time the data is written the original may already have been moved to its backup name.
    // The failure has to bring it back, and no second copy may stay behind.
    QCOMPARE(ReadFileBytes(lstPath()), utf8);
    QVERIFY(!QFile::exists(lstPath() + QStringLiteral(".bak")));
    m_faults.clear();
    m_errors.clear();

    // The first save writes the program's own layout and keeps the original.
    QVERIFY(m_form->close());
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes(loaded));
    QCOMPARE(ReadFileBytes(lstPath() + QStringLiteral(".bak")), utf8);

    // A list the program wrote needs no backup: the kept original stays.
    startForm();
    QCOMPARE(entries(), loaded);
    QVERIFY(m_form->close());
    // A second backup would replace the only copy of the user's file with one the program made
    // itself.
    QCOMPARE(ReadFileBytes(lstPath() + QStringLiteral(".bak")), utf8);
}

void TestFormMain::nonRegularFiles_data()
{
    QTest::addColumn<QString>("which"); // "lst" or "INI"
    QTest::addColumn<QString>("kind");  // "fifo" or "device link"

    QTest::newRow("FIFO as the entry list") << "lst" << "fifo";
    QTest::newRow("FIFO as the settings file") << "INI" << "fifo";
    QTest::newRow("entry list links to /dev/null") << "lst" << "device link";
    QTest::newRow("settings file links to /dev/null") << "INI" << "device link";
}

// Something that is not a regular file lies where the list or the settings belong. Opening a FIFO
// that nobody writes to would hang, and replacing a link by a file would destroy what the user set
// up, so the program must neither wait for it nor save over it.
void TestFormMain::nonRegularFiles()
{
    QFETCH(QString, which);
    QFETCH(QString, kind);

    const QString path = which == u"lst" ? lstPath() : iniPath();
    if (kind == u"fifo")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    // The device is looked at before and after; its number and type must not change when a save
    // meets a link to it.
    struct stat before = {};
    QVERIFY(::stat("/dev/null", &before) == 0);

    // Nothing blocks: the list is an unreadable file, the settings missing.
    startForm();
    // The two files differ at the start: the list is reported, while the settings silently fall
    // back to their defaults, seen in Y being 130.
    if (which == u"lst") {
        QCOMPARE(m_errors, QStringList{ QStringLiteral("ファイル %1 は開けません。 Not a regular file ").arg(path) });
    } else {
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(control<TSpinEdit>("SE_1_Y")->Value(), 130);
    }
    m_errors.clear();
    click("ButtonAdd");

    // The close fails with the file's write error and the window stays.
    QVERIFY(!m_form->close());
    const QString expected = which == u"lst"
        ? QStringLiteral("ファイル \"%1\" を作成できません。Not a regular file.").arg(path)
        : path + QStringLiteral(" に書き込めません。Not a regular file.");
    QCOMPARE(m_errors, QStringList{ expected });
    QCOMPARE(entries().size(), 1);
    struct stat after = {};
    QVERIFY(::stat("/dev/null", &after) == 0);
    QVERIFY(S_ISCHR(after.st_mode));
    QVERIFY(after.st_ino == before.st_ino);
    // The FIFO or the link itself must still be there, not a new file in its place, and no backup
    // may have been made of it.
    QVERIFY(!QFileInfo(path).isFile());
    QVERIFY(!QFile::exists(path + QStringLiteral(".bak")));

    // Once the thing is gone the close goes through.
    QVERIFY(QFile::remove(path));
    m_errors.clear();
    QVERIFY(m_form->close());
    QVERIFY(m_errors.isEmpty());
    QVERIFY(QFileInfo(path).isFile());
}

void TestFormMain::saveFaults_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("op");

    const std::pair<const char *, TFileOp> steps[] = {
        { "before writing", TFileOp::Write }, { "writing", TFileOp::WriteData },
        { "syncing", TFileOp::Sync },         { "renaming", TFileOp::Rename },
    };
    // Four steps for each of the two files, eight rows in all.
    for (const char *which : { "INI", "lst" }) {
        for (const auto &[step, op] : steps)
            QTest::addRow("%s: %s fails", which, step) << QString::fromLatin1(which) << int(op);
    }
}

// Whatever step of a save fails, the file stays wholly as it was, nothing
// temporary is left beside it, and the error names the file and the reason.
void TestFormMain::saveFaults()
{
    QFETCH(QString, which);
    QFETCH(int, op);

    // Values unlike those the window would save, so an old file that was replaced cannot pass for
    // one that was kept.
    const QByteArray oldIni = settingsBytes(5, 6, { 1, 2, 3, 4, 5, 6, 7, 8 });
    const QByteArray oldLst = entryFileBytes({ { "1", "2", "3", "A", "" } });
    QVERIFY(WriteFileBytes(iniPath(), oldIni));
    QVERIFY(WriteFileBytes(lstPath(), oldLst));
    startForm();
    click("ButtonAdd");
    typeNumber("SE_1_X", 99);
    const QString path = which == u"lst" ? lstPath() : iniPath();
    // The fault is keyed by the target's own path at every step, also for those that deal with the
    // temporary file beside it.
    m_faults[{ TFileOp(op), path }] = QStringLiteral("No space left on device");

    QVERIFY(!m_form->close());

    const QString expected = which == u"lst"
        ? QStringLiteral("ファイル \"%1\" を作成できません。No space left on device.").arg(path)
        : path + QStringLiteral(" に書き込めません。No space left on device.");
    QCOMPARE(m_errors, QStringList{ expected });
    QCOMPARE(ReadFileBytes(path), which == u"lst" ? oldLst : oldIni);
    // Lists hidden files too. Neither a temporary nor a backup may be there: the old list is in
    // the program's own layout, for which no backup is made.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({ QStringLiteral("soramine.INI"), QStringLiteral("soramine.lst") }));
    QVERIFY(m_form->EntryList);
    QCOMPARE(entries().size(), 2);
}

void TestFormMain::fullDiskKeepsBothFiles()
{
    // A real full file system: a small tmpfs holds the window's folder.
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const QByteArray where = QFile::encodeName(mountPoint.path());
    // The mount needs special rights, so the test is skipped where they are missing instead of
    // failing.
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP("cannot mount a tmpfs here (needs root and mount rights); the full-disk case is not run");
    // Takes the mount away on every way out of the test, also when a check returns early. It is
    // declared after mountPoint and therefore runs before the folder is removed. The detaching
    // form works even if a file there is still open.
    const auto unmount = qScopeGuard([&] { ::umount2(where.constData(), MNT_DETACH); });

    m_exeName = mountPoint.filePath(QStringLiteral("soramine"));
    const QByteArray oldIni = settingsBytes(5, 6, { 1, 2, 3, 4, 5, 6, 7, 8 });
    const QByteArray oldLst = entryFileBytes({ { "1", "2", "3", "A", "" } });
    QVERIFY(WriteFileBytes(iniPath(), oldIni));
    QVERIFY(WriteFileBytes(lstPath(), oldLst));
    startForm();
    // Each new item is a line of 10 to 12 UTF-16 units: four TABs, three characters, one to three
    // digits and CR LF. Two hundred of them pass 4500 bytes and cannot fit into the one 4096-byte
    // page left free below.
    for (int i = 0; i < 200; ++i)
        click("ButtonAdd"); // a list of several pages
    typeNumber("SE_1_X", 99);

    // Fill the disk one page at a time, then give back a single page: enough
    // for the settings file, too little for the list.
    int pages = 0;
    // Ends at the first page that can no longer be created, written or flushed, and removes that
    // incomplete file. pages then counts the complete ones.
    for (;; ++pages) {
        QFile filler(mountPoint.filePath(QStringLiteral("filler%1").arg(pages)));
        if (!filler.open(QIODevice::WriteOnly) || filler.write(QByteArray(4096, 'x')) != 4096 || !filler.flush()) {
            filler.remove();
            break;
        }
    }
    // At least one whole filler must exist, since the next step deletes the first of them to free
    // its page.
    QVERIFY(pages > 0);
    QVERIFY(QFile::remove(mountPoint.filePath(QStringLiteral("filler0"))));

    QVERIFY(!m_form->close());
    QCOMPARE(m_errors, QStringList{ QStringLiteral("ファイル \"%1\" を作成できません。%2.")
                                        .arg(lstPath(), qt_error_string(ENOSPC)) });
    QCOMPARE(ReadFileBytes(lstPath()), oldLst);
    // The small settings file found room and has the new X of 99, though the list failed: each
    // file is replaced on its own.
    QCOMPARE(ReadFileBytes(iniPath()), settingsBytes(5, 6, { 99, 2, 3, 4, 5, 6, 7, 8 }));
    QVERIFY(QDir(mountPoint.path()).entryList({ QStringLiteral("soramine.*") }, QDir::Files).size() == 2);

    // The window stays; it is released before the file system goes away.
    QVERIFY(m_form->EntryList);
    m_form.reset();
}

void TestFormMain::leftoverTemporariesRemovedAtStart()
{
    const QStringList leftovers{ QStringLiteral("soramine.INI.soramine-tmp-aB3xYz"),
                                 QStringLiteral("soramine.lst.soramine-tmp-Q1w2E3"),
                                 QStringLiteral("soramine.lst.soramine-tmp-abcdef") };
    // The user's own copies, among them names of the shape saves once had.
    const QStringList kept{ QStringLiteral("soramine.lst.bak"),    QStringLiteral("soramine.INI.1234567"),
                            QStringLiteral("other.INI.aB3xYz"),    QStringLiteral("soramine.lst.ab-def"),
                            QStringLiteral("soramine.lst.backup"), QStringLiteral("soramine.INI.202401"),
                            QStringLiteral("soramine.INI.Backup"), QStringLiteral("soramine.lst.v2copy"),
                            QStringLiteral("soramine.lst.Copy01"), QStringLiteral("soramine.INI.aB3xYz"),
                            QStringLiteral("other.lst.soramine-tmp-aB3xYz"),
                            QStringLiteral("soramine.lst.soramine-tmp-aB3xYz.old") };
    // Everything is written before the window starts, since the cleaning belongs to the start. To
    // be removed, a name must be that of one of the two files, then the program's mark, then
    // exactly six characters; a longer ending or another base name is left alone.
    for (const QString &name : leftovers + kept)
        QVERIFY(WriteFileBytes(m_dir->filePath(name), "x"));
    // A file of that shape that another user owns is theirs, not ours.
    const QString foreign = m_dir->filePath(QStringLiteral("soramine.lst.soramine-tmp-Other1"));
    QVERIFY(WriteFileBytes(foreign, "x"));
    // Giving a file to another user works only with the right to do so. Without it the file stays
    // our own and is rightly removed, so the last check expects it to exist just when the change
    // of owner succeeded.
    const bool canGiveAway = ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;
    startForm();
    for (const QString &name : leftovers)
        QVERIFY2(!QFile::exists(m_dir->filePath(name)), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(QFile::exists(m_dir->filePath(name)), qPrintable(name));
    QCOMPARE(QFile::exists(foreign), canGiveAway);
}

void TestFormMain::entryFileSaveFailureKeepsEntries()
{
    const QByteArray before = entryFileBytes({ { "1", "2", "3", "A", "IPAGothic" } });
    QVERIFY(WriteFileBytes(lstPath(), before));
    startForm();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    click("ButtonAdd");
    m_faults[{ TFileOp::Write, lstPath() }] = QStringLiteral("Permission denied");

    QVERIFY(!m_form->close());

    QCOMPARE(m_errors,
             QStringList{ QStringLiteral("ファイル \"%1\" を作成できません。Permission denied.").arg(lstPath()) });
    QVERIFY(m_form->isVisible());
    // The loaded item is unchanged, and the new one is number 2 because one item was there
    // already.
    const Entries held{ { "1", "2", "3", "A", "IPAGothic" }, { "", "", "", QStringLiteral("文字列2"), "" } };
    QCOMPARE(entries(), held);
    QCOMPARE(labels(), QStringList({ "A", QStringLiteral("文字列2") }));
    QCOMPARE(ReadFileBytes(lstPath()), before);
    // The settings file came first and was written.
    QVERIFY(QFile::exists(iniPath()));

    m_faults.clear();
    m_errors.clear();
    QVERIFY(m_form->close());
    QVERIFY(m_errors.isEmpty());
    QVERIFY(!m_form->isVisible());
    // What the failed close kept in memory is written by the second one, with nothing entered
    // again.
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes(held));
}

// ------------------------------------------ title, version line, clipboard

void TestFormMain::title_data()
{
    QTest::addColumn<bool>("hasUser");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("title");

    QTest::newRow("user and host") << true << "yamada" << QStringLiteral("ソラミネ(yamada)[PC-0123]");
    QTest::newRow("no user") << false << "" << QStringLiteral("ソラミネ");
    QTest::newRow("empty user") << true << "" << QStringLiteral("ソラミネ");
}

// User and host are shown together or not at all: an empty name is treated like a missing one, and
// the title is then the bare product name.
void TestFormMain::title()
{
    QFETCH(bool, hasUser);
    QFETCH(QString, user);
    QFETCH(QString, title);

    m_userName = hasUser ? std::optional<QString>(user) : std::nullopt;
    startForm();

    QCOMPARE(m_form->windowTitle(), title);
    // The host is known to the window even when the title leaves it out.
    QCOMPARE(m_form->HostName, QStringLiteral("PC-0123"));
}

void TestFormMain::statusBarShowsVersionLine()
{
    startForm();

    // Built from the version data in the same way as the window should do it. The comparison after
    // it spells out name and number, so a new version has to be entered there as well.
    const QString expected = QString::fromUtf8(VersionData::ProductName) + QStringLiteral(" Ver.")
        + QString::fromUtf8(VersionData::FileVersion) + u' ' + QString::fromUtf8(VersionData::LegalCopyright);
    QCOMPARE(control<TStatusBar>("StatusBar1")->SimpleText(), expected);
    QCOMPARE(expected, QStringLiteral("ソラミネ Ver.1.0.4.0 ") + QString::fromUtf8(VersionData::LegalCopyright));

    QVERIFY(m_form->close());
    // The files are named after the executable and not after the product name shown in the status
    // line.
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("soramine.INI"))));
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("soramine.lst"))));
}

void TestFormMain::copyPutsShownImage()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("ABC"));
    typeNumber("SE_T_X", 60);
    typeNumber("SE_T_Y", 150);
    typeNumber("SE_T_SIZE", 28);
    choose("ColorBox1", 9); // clRed
    // Puts a text on the clipboard first. The check for text below then shows that copying
    // replaced the whole content and did not add an image to it.
    clipboard->setText(QStringLiteral("earlier content"));

    click("ButtonCopy");

    QCOMPARE(clipboard->image().size(), QSize(256, 256));
    // Both sides are brought to one format, so that the pixels are compared and not the way they
    // are stored.
    QCOMPARE(clipboard->image().convertToFormat(QImage::Format_RGB32), picture().convertToFormat(QImage::Format_RGB32));
    QVERIFY(!clipboard->mimeData()->hasText());

    // What the window shows, not a fresh drawing.
    scribble();
    click("ButtonCopy");
    QCOMPARE(clipboard->image().convertToFormat(QImage::Format_RGB32), picture().convertToFormat(QImage::Format_RGB32));
    QCOMPARE(clipboard->image().pixelColor(128, 128), kScribble);
    QVERIFY(m_errors.isEmpty());
}

// ---------------------------------------------------------- redraw wiring

void TestFormMain::redrawWiring_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("redraws");

    // Three rows for each of the eight rule controls. Stepping and typing must redraw; writing the
    // value already shown must not, as nothing has changed.
    for (const TRuleControl &rule : kRules) {
        QTest::addRow("%s stepped", rule.control) << rule.control << "step" << true;
        QTest::addRow("%s typed", rule.control) << rule.control << "type" << true;
        QTest::addRow("%s written unchanged", rule.control) << rule.control << "same value" << false;
    }
    QTest::newRow("colour chosen") << "ColorBox1" << "choose" << true;
    QTest::newRow("colour written by code") << "ColorBox1" << "write" << false;
    QTest::newRow("date stepped") << "DateTimePicker1" << "step" << true;
    QTest::newRow("date written by code") << "DateTimePicker1" << "write" << false;
}

void TestFormMain::redrawWiring()
{
    QFETCH(QString, name);
    QFETCH(QString, action);
    QFETCH(bool, redraws);

    startForm();
    click("ButtonAdd");
    // A date pattern, so that a change in the date picker alters pixels. With a fixed text the
    // redraw would happen but could not be told from the old picture.
    replaceText(QStringLiteral("$yyyy/mm/dd"));
    typeNumber("SE_T_X", 40);
    typeNumber("SE_T_Y", 150);
    typeNumber("SE_T_SIZE", 20);
    const QImage before = picture().copy();
    scribble();

    const QByteArray controlName = name.toLatin1();
    if (name == u"ColorBox1") {
        auto *colors = control<TColorBox>("ColorBox1");
        if (action == u"choose")
            choose("ColorBox1", 1); // clMaroon
        else
            colors->SetSelected(clRed);
    } else if (name == u"DateTimePicker1") {
        auto *picker = control<TDateTimePicker>("DateTimePicker1");
        if (action == u"step")
            QTest::keyClick(picker, Qt::Key_Up);
        else
            picker->SetDateTime(kNow.addDays(40));
        // Confirms that the date really changed in both cases. Otherwise the row that expects no
        // redraw would pass because nothing had happened.
        QVERIFY(picker->Date() != kNow.date());
    } else {
        // The value is read from the control and 7 is added when typing, so each row ends on a
        // number other than the default, such as 137 for 130.
        auto *spinEdit = control<TSpinEdit>(controlName.constData());
        const int value = spinEdit->Value();
        if (action == u"step")
            stepUp(controlName.constData());
        else if (action == u"type")
            typeNumber(controlName.constData(), value + 7);
        else
            spinEdit->SetValue(value);
    }

    QVERIFY(m_errors.isEmpty());
    if (!redraws) {
        QVERIFY2(untouchedSinceScribble(), "nothing may redraw");
        return;
    }
    QVERIFY(redrawnSinceScribble());
    // The point (128, 5) lies on the circle's edge, so its colour is the one the stamp was drawn
    // in.
    if (name == u"ColorBox1")
        QCOMPARE(picture().pixelColor(128, 5), QColor(0x80, 0, 0));
    if (name == u"DateTimePicker1")
        QVERIFY2(picture() != before, "the new date is drawn");
}

void TestFormMain::unpickedDateFollowsTheClock_data()
{
    QTest::addColumn<bool>("byActivation");
    QTest::addColumn<bool>("picked");

    QTest::newRow("midnight") << false << false;
    QTest::newRow("midnight, date picked") << false << true;
    QTest::newRow("activated on a later day") << true << false;
    QTest::newRow("activated on a later day, date picked") << true << true;
}

// The picker follows the clock until the user picks a date. Two things can bring the new day: the
// timer set for midnight and the window becoming active later on. The rows take each way with and
// without a picked date, which must win over both.
void TestFormMain::unpickedDateFollowsTheClock()
{
    QFETCH(bool, byActivation);
    QFETCH(bool, picked);

    // Started just before midnight the timer wakes at once; started in the
    // afternoon it sleeps through the test and only the activation counts.
    m_now = byActivation ? kNow : QDateTime(kNow.date(), QTime(23, 59, 59, 900));
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("$yyyy.mm.dd"));
    auto *picker = control<TDateTimePicker>("DateTimePicker1");
    QCOMPARE(picker->Date(), kNow.date());
    if (picked)
        QTest::keyClick(picker, Qt::Key_Up);
    const QDate shown = picker->Date();
    // Makes sure that the row started as meant: the date has moved away from the clock's exactly
    // when the key was pressed.
    QCOMPARE(picked, shown != kNow.date());
    auto *timer = m_form->findChild<QTimer *>(QStringLiteral("MidnightTimer"));
    QVERIFY(timer && timer->isActive());

    // A second window takes the activation away, so that activating the first again is a real
    // change and its handler runs.
    QWidget other;
    if (byActivation) {
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    scribble();
    const QDate nextDay = kNow.date().addDays(1);
    // The clock is moved before the event that makes the window look at it. Both times lie on the
    // next day, shortly after midnight for the timer and at nine for the activation.
    m_now = QDateTime(nextDay, QTime(byActivation ? 9 : 0, 0, 0, 50));
    if (byActivation) {
        m_form->activateWindow();
        QTRY_VERIFY(m_form->isActiveWindow());
    } else {
        // The first wake after the clock moved on.
        QSignalSpy woke(timer, &QTimer::timeout);
        QTRY_VERIFY(woke.count() >= 1);
    }

    QVERIFY(m_errors.isEmpty());
    if (picked) {
        QCOMPARE(picker->Date(), shown);
        QVERIFY2(untouchedSinceScribble(), "a picked date stays and nothing redraws");
    } else {
        QCOMPARE(picker->Date(), nextDay);
        QVERIFY(redrawnSinceScribble());
        QCOMPARE(m_form->Image1->accessibleDescription(), nextDay.toString(u"yyyy.MM.dd"));
    }
    // The timer must be running again for the following midnight, whatever happened to the date.
    QVERIFY(timer->isActive());
}

// ---------------------------------------------------------------- stamp menu

namespace {

// The transparent stamp laid over white, as a page under it would show it.
QImage OverWhite(const QImage &transparent)
{
    // Starts from an opaque white page and lets the painter blend the stamp by its alpha, so clear
    // parts come out white.
    QImage page(transparent.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 0, transparent);
    return page;
}

// Largest difference of any channel of any pixel.
int MaxDifference(const QImage &a, const QImage &b)
{
    // Images of different sizes give 256, one more than two channel values can differ, so such a
    // pair fails whatever limit the caller sets.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 256;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            worst = std::max({ worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                               std::abs(qBlue(p) - qBlue(q)) });
        }
    }
    return worst;
}

QImage ClipboardPng()
{
    // Reads the PNG bytes as offered and not the clipboard's ready image, so transparency and
    // resolution are those a program pasting the PNG would get.
    return QImage::fromData(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), "PNG");
}

} // namespace

void TestFormMain::stampMenuItems()
{
    startForm();
    const auto *menu = control<QMenu>("StampMenu");
    QStringList items;
    // Writes each item as its text, a bar and its shortcut, and a separator as a dash, so one
    // comparison covers order, wording and keys.
    for (const QAction *action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("-")
                                        : action->text() + u'|' + action->shortcut().toString(QKeySequence::PortableText));
    QCOMPARE(items, QStringList({ QStringLiteral("コピー|Ctrl+C"), QStringLiteral("透過コピー|Ctrl+Shift+C"),
                                  QStringLiteral("PNGで保存…|Ctrl+S"), QStringLiteral("透過PNGで保存…|"),
                                  QStringLiteral("-"), QStringLiteral("書き出し…|Ctrl+E"),
                                  QStringLiteral("PDFに押印…|") }));
    // The keys work with the menu closed, from the window itself.
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // Without being added to the window itself, an action would sit in the menu alone and its
        // key could do nothing while the menu is closed.
        QVERIFY(m_form->actions().contains(action));
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
    }
    // The picture takes the focus from a click only: the tab order stays.
    QCOMPARE(control<TImage>("Image1")->focusPolicy(), Qt::ClickFocus);
}

void TestFormMain::transparentCopyRepeatsShownStamp()
{
    startForm();
    // The first item names no face: from the second redraw on it is drawn in
    // the face the last item left behind, and the copy must be too.
    click("ButtonAdd");
    replaceText(QStringLiteral("ABCabc"));
    typeNumber("SE_T_SIZE", 26);
    typeNumber("SE_T_X", 40);
    typeNumber("SE_T_Y", 60);
    click("ButtonAdd");
    replaceText(QStringLiteral("$yyyy.mm.dd"));
    typeNumber("SE_T_SIZE", 20);
    typeNumber("SE_T_X", 50);
    typeNumber("SE_T_Y", 150);
    choose("ComboBoxFont", m_form->ComboBoxFont->IndexOf(QStringLiteral("IPAMincho")));
    choose("ColorBox1", 12); // clBlue
    // Written by code: not drawn, so not in the copy either.
    control<TColorBox>("ColorBox1")->SetSelected(clRed);
    QVERIFY(m_errors.isEmpty());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QGuiApplication::clipboard()->clear();

    // The key goes to whichever control has the focus, as a real key press would, and has to find
    // its way to the window's shortcut.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(m_errors.isEmpty());

    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data && data->hasImage());
    const QImage png = ClipboardPng();
    QCOMPARE(png.size(), QSize(256, 256));
    QVERIFY(png.hasAlphaChannel());
    // Transparent in the corner and between the rules, solid blue on the circle. Clear areas must
    // have alpha 0 and not be painted white.
    QCOMPARE(qAlpha(png.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(png.pixel(128, 165)), 0);
    QCOMPARE(png.pixel(128, 5), qRgb(0, 0, 255));
    // PNG loses nothing, so the copy must equal the window's transparent stamp pixel by pixel. The
    // comparison over white that follows allows 2 steps a channel, as blending rounds.
    QCOMPARE(png.convertToFormat(QImage::Format_ARGB32),
             m_form->TransparentStampImage().convertToFormat(QImage::Format_ARGB32));
    // Over white it is what the window shows, face and all.
    QVERIFY2(MaxDifference(OverWhite(png), picture()) <= 2, "the copy differs from the shown stamp");
}

void TestFormMain::everyClipboardTypeShowsTheStamp_data()
{
    QTest::addColumn<bool>("transparent");

    QTest::newRow("copy") << false;
    QTest::newRow("transparent copy") << true;
}

void TestFormMain::everyClipboardTypeShowsTheStamp()
{
    QFETCH(bool, transparent);

    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("ABCabc"));
    typeNumber("SE_T_SIZE", 30);
    typeNumber("SE_T_Y", 60);
    choose("ColorBox1", 12); // clBlue
    if (transparent)
        m_form->CopyTransparentClick();
    else
        m_form->ButtonCopyClick();
    QVERIFY(m_errors.isEmpty());

    // Every type an image writer knows is offered, as a paste of it receives
    // it: a type that cannot carry alpha gets the transparent stamp over
    // white, never its colours without their alpha (a black square).
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    const QStringList types = data->formats();
    // The list of formats comes from Qt at run time, so the test covers whatever image plugins the
    // machine has.
    for (const QByteArray &format : QImageWriter::supportedImageFormats())
        QVERIFY2(types.contains(QStringLiteral("image/") + QString::fromLatin1(format)), format.constData());
    for (const QString &type : types) {
        if (!type.startsWith(u"image/"))
            continue;
        // The part after "image/" names the decoder, so "image/png" is read as PNG. Naming it
        // keeps Qt from accepting the data as some other format.
        const QImage image = QImage::fromData(data->data(type), type.mid(6).toUpper().toLatin1().constData());
        QVERIFY2(!image.isNull(), qUtf8Printable(type));
        // The one-bit types dither, JPEG blurs the edges: each is compared
        // by what differs from the shown stamp on average.
        const QImage shown = picture().convertToFormat(QImage::Format_RGB32);
        // The pasted image is laid over white, which changes nothing where it is opaque. A type
        // without alpha that had been given the bare colours would show black here and raise the
        // average far above the limit.
        const QImage pasted = OverWhite(image.convertToFormat(QImage::Format_ARGB32));
        double difference = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                difference += std::abs(qGray(shown.pixel(x, y)) - qGray(pasted.pixel(x, y)));
        }
        difference /= double(shown.width() * shown.height());
        QVERIFY2(difference < 16, qUtf8Printable(QStringLiteral("%1 differs by %2 on average").arg(type).arg(difference)));
    }
    // The PNG has an alpha channel for the transparent copy and none for the plain one.
    QVERIFY(ClipboardPng().hasAlphaChannel() == transparent);
}

void TestFormMain::ctrlCCopiesStampOutsideTextBoxes_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("copiesStamp");

    QTest::newRow("copy button") << "ButtonCopy" << true;
    QTest::newRow("stamp picture") << "Image1" << true;
    QTest::newRow("item list") << "ComboBox1" << true;
    QTest::newRow("colour list") << "ColorBox1" << true;
    QTest::newRow("text box") << "LE_Text" << false;
    QTest::newRow("spin edit") << "SE_1_LEN" << false;
    QTest::newRow("date picker") << "DateTimePicker1" << false;
}

void TestFormMain::ctrlCCopiesStampOutsideTextBoxes()
{
    QFETCH(QString, focus);
    QFETCH(bool, copiesStamp);

    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("ABC"));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    auto *target = m_form->findChild<QWidget *>(focus);
    QVERIFY(target);
    m_form->PageControl1->setCurrentWidget(m_form->PageControl1->widget(0));
    // Climbs from the control to the page that holds it and brings that page to the front, since a
    // control on a page behind cannot take the focus. A control outside the pages finds none and
    // leaves the first page in front.
    for (QWidget *page = target->parentWidget(); page; page = page->parentWidget()) {
        if (m_form->PageControl1->indexOf(page) >= 0)
            m_form->PageControl1->setCurrentWidget(page);
    }
    target->setFocus();
    // A composite control such as the date picker may hand the focus to a child, so a focused
    // child counts as well.
    QTRY_VERIFY(target->hasFocus() || target->isAncestorOf(QApplication::focusWidget()));
    // A text control copies its selection, so without one the key would leave the clipboard as it
    // was.
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        edit->selectAll();
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(target))
        spin->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier content"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);

    QVERIFY(m_errors.isEmpty());
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    if (copiesStamp) {
        QVERIFY(data->hasImage());
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 picture().convertToFormat(QImage::Format_RGB32));
    } else {
        QVERIFY(!data->hasImage());
        QVERIFY(data->hasText());
        // The text must be the control's own: the earlier content would mean that the key did
        // nothing at all.
        QVERIFY(data->text() != QStringLiteral("earlier content"));
        QVERIFY(!data->text().isEmpty());
    }
}

void TestFormMain::savePng_data()
{
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<int>("pixelsPerInch");
    QTest::addColumn<int>("dotsPerMeter");

    // PNG states the resolution in dots per metre, which is the pixels per inch divided by 0.0254:
    // 96 gives 3779.5, rounded to 3780, 144 gives 5669.3 and 120 gives 4724.4.
    QTest::newRow("plain, 96 ppi") << false << 96 << 3780;
    QTest::newRow("plain, 144 ppi") << false << 144 << 5669;
    QTest::newRow("transparent, 120 ppi") << true << 120 << 4724;
}

void TestFormMain::savePng()
{
    QFETCH(bool, transparent);
    QFETCH(int, pixelsPerInch);
    QFETCH(int, dotsPerMeter);

    m_pixelsPerInch = pixelsPerInch;
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("$yyyy/mm/dd"));
    typeNumber("SE_T_SIZE", 20);
    typeNumber("SE_T_Y", 150);
    const QString path = m_dir->filePath(QStringLiteral("out.png"));
    // An older file lies under the chosen name, so the save has to replace it and not merely
    // create one.
    QVERIFY(WriteFileBytes(path, "an older file"));
    m_saveAnswer = path;

    if (transparent) {
        const QList<QAction *> items = control<QMenu>("StampMenu")->actions();
        // Index 3 is the transparent PNG item, after the two copies and the plain PNG. It has no
        // key of its own, so it is triggered directly; an item inserted before it would shift this
        // number.
        items.at(3)->trigger();
    } else {
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QTest::keyClick(m_form.get(), Qt::Key_S, Qt::ControlModifier);
    }

    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_suggestedPaths.size(), 1);
    QCOMPARE(QFileInfo(m_suggestedPaths.first()).fileName(), QStringLiteral("stamp-2023-10-05.png"));
    const QByteArray bytes = ReadFileBytes(path);
    // The file must start with the PNG signature and contain the chunk that holds the resolution.
    QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    QVERIFY(bytes.contains("pHYs"));
    const QImage saved = QImage::fromData(bytes, "PNG");
    QCOMPARE(saved.size(), QSize(256, 256));
    QCOMPARE(saved.dotsPerMeterX(), dotsPerMeter);
    QCOMPARE(saved.dotsPerMeterY(), dotsPerMeter);
    if (transparent) {
        QCOMPARE(saved.convertToFormat(QImage::Format_ARGB32),
                 m_form->TransparentStampImage().convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(qAlpha(saved.pixel(0, 0)), 0);
    } else {
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), picture().convertToFormat(QImage::Format_RGB32));
    }
    // Nothing but the file itself is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList({ QStringLiteral("out*") }, QDir::Files | QDir::Hidden),
             QStringList{ QStringLiteral("out.png") });

    // Cancelled: nothing written, nothing shown.
    m_saveAnswer.clear();
    m_form->SavePngClick(transparent);
    QVERIFY(m_errors.isEmpty());
    // With the dialog cancelled the file from the first save must be untouched.
    QCOMPARE(ReadFileBytes(path), bytes);
}

void TestFormMain::savePngFailureKeepsOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fault"); // injected write failure; none for a real one
    QTest::addColumn<QString>("reason"); // in the message

    QTest::newRow("disk full") << "out.png" << "No space left on device" << "No space left on device";
    QTest::newRow("folder missing") << "missing/out.png" << "" << "";
}

void TestFormMain::savePngFailureKeepsOldFile()
{
    QFETCH(QString, name);
    QFETCH(QString, fault);
    QFETCH(QString, reason);

    startForm();
    const QString path = m_dir->filePath(name);
    // Writing the older file fails when its folder is missing, and the result tells the checks
    // below whether a file was there to be kept.
    const bool existed = WriteFileBytes(path, "an older file");
    if (!fault.isEmpty())
        m_faults[{ TFileOp::Write, path }] = fault;
    m_saveAnswer = path;

    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTest::keyClick(m_form.get(), Qt::Key_S, Qt::ControlModifier);

    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(path + QStringLiteral(" に書き込めません")), qPrintable(m_errors.first()));
    // The row with the missing folder has an empty reason, which any text contains; its message
    // depends on the system and is checked by its beginning alone.
    QVERIFY2(m_errors.first().contains(reason), qPrintable(m_errors.first()));
    QCOMPARE(QFileInfo::exists(path), existed);
    if (existed)
        QCOMPARE(ReadFileBytes(path), QByteArray("an older file"));
    // A failed save is not remembered as the folder to start in.
    QVERIFY(m_form->close());
    QVERIFY(!ReadFileBytes(iniPath()).contains("PngFolder"));
}

void TestFormMain::pngFolderIsRemembered()
{
    // The name has Japanese letters, a blank and a "%1". It must come through the settings file
    // and the building of the next suggestion as it is, without the "%1" being filled in as a
    // placeholder.
    const QString folder = m_dir->filePath(QStringLiteral("写真 %1"));
    QVERIFY(QDir().mkpath(folder));
    startForm();
    m_saveAnswer = folder + QStringLiteral("/first.png");
    m_form->SavePngClick(false);
    QVERIFY(m_form->close());

    // The sections the file always had are as they were; ours follows them.
    QCOMPARE(ReadFileBytes(iniPath()), settingsBytes(0, 0, { 9, 130, 300, 8, 9, 200, 300, 8 })
                                       + "[Soramine]\nPngFolder=" + folder.toUtf8() + "\n");

    startForm();
    m_suggestedPaths.clear();
    m_saveAnswer.clear();
    m_form->SavePngClick(true);
    // The folder chosen in the first run is suggested in the second. The folder is shared by the
    // plain and the transparent save: it was stored by one and is used here by the other.
    QCOMPARE(m_suggestedPaths, QStringList{ folder + QStringLiteral("/stamp-2023-10-05.png") });
    QVERIFY(m_form->close());
    QVERIFY(m_errors.isEmpty());
}

// The entry point and the generated code need only the class definition above, so the bodies of
// the remaining tests can follow below in the same file.
QTEST_MAIN(TestFormMain)
#include "tst_formmain.moc"

// ------------------------------------------------------------ named stamps

namespace {

// Japanese text arrives as an input method commits it.
void commitText(QWidget *widget, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(widget, &event);
}

// Types into the dialog's field as a user does and presses Enter (OK).
std::function<int(QDialog &)> TypeAndEnter(const char *field, const QString &text)
{
    // The returned function runs as the answer to one dialog. It gives -1 for whatever goes wrong,
    // which is neither the accepted nor the rejected result, since the check macros cannot be used
    // in a function that returns a value. The text is copied into it, but the field's name is kept
    // as a pointer and must be a literal or live as long.
    return [field, text](QDialog &dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return -1;
        auto *edit = dialog.findChild<QLineEdit *>(QString::fromLatin1(field));
        if (!edit)
            return -1;
        edit->setFocus();
        edit->selectAll();
        commitText(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        // A dialog still open after Enter has not accepted the input.
        return dialog.isVisible() ? -1 : dialog.result();
    };
}

std::function<int(QDialog &)> Answer(int answer)
{
    // Answers without showing the dialog, which is enough for a plain question with a yes and a
    // no.
    return [answer](QDialog &) { return answer; };
}

TNamedStamp SampleStamp(const QString &name, double sizeMm)
{
    // Made to differ from a fresh window in items, rules and colour, so that loading it must show.
    // The second item has a date pattern and no font name. The rule values are X, Y, length and
    // width.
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

} // namespace

QAction *TestFormMain::stampsMenuItem(const QString &text)
{
    // The menu's items are brought up to date when it is about to open, so the signal is sent by
    // hand before searching. Look an item up anew for each use and do not keep it over a second
    // call. An unknown text gives a warning and a null pointer.
    QMenu *menu = m_form->StampMenu()->StampsMenu();
    emit menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    qWarning("no item %s", qUtf8Printable(text));
    return nullptr;
}

void TestFormMain::copiesStateTheExportSize_data()
{
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<double>("sizeMm");
    // 256 pixels over the square of the circle's diameter: 15 mm is a square of 15.118 mm.
    QTest::newRow("copy, 15 mm by default") << false << 0.0;
    QTest::newRow("transparent copy, 15 mm by default") << true << 0.0;
    QTest::newRow("copy, 21 mm") << false << 21.0;
    QTest::newRow("transparent copy, 12 mm") << true << 12.0;
}

void TestFormMain::copiesStateTheExportSize()
{
    QFETCH(bool, transparent);
    QFETCH(double, sizeMm);
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("ABC"));
    if (sizeMm > 0) {
        // A stamp loaded by name brings its size into the export choice.
        SaveNamedStamp(stampsFolder(), SampleStamp(QStringLiteral("s"), sizeMm));
        m_form->NamedStampMenu()->LoadStampClick(QStringLiteral("s"));
    }
    const double expectedMm = sizeMm > 0 ? sizeMm : 15.0;
    QCOMPARE(m_form->SoramineSettings().Export.Options.SizeMm, expectedMm);
    if (transparent)
        m_form->CopyTransparentClick();
    else
        m_form->ButtonCopyClick();
    QVERIFY(m_errors.isEmpty());

    const QByteArray png = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png"));
    QVERIFY(png.contains("pHYs"));
    const QImage pasted = QImage::fromData(png, "PNG");
    // The picture is 256 pixels wide, and the square around a 15 mm circle measures about 15.118
    // mm, which gives about 16933 dots per metre. A program that honours this number pastes the
    // stamp at its true size.
    const int dotsPerMeter = qRound(256 * 1000 / StampSideMm(expectedMm));
    QCOMPARE(pasted.dotsPerMeterX(), dotsPerMeter);
    QCOMPARE(pasted.dotsPerMeterY(), dotsPerMeter);
    // The pixels are the copy's as before.
    const QImage expected = transparent ? m_form->TransparentStampImage() : picture();
    QCOMPARE(pasted.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
}

void TestFormMain::stampsMenuIsMadeOnFirstOpening()
{
    startForm();
    // A start reads no stamps' folder and adds nothing to the menu.
    QVERIFY(!m_form->findChild<QMenu *>(QStringLiteral("StampsMenu")));
    auto *menu = control<QMenu>("StampMenu");
    // The submenu is created when the stamp menu first opens, so the signal stands in for a user
    // opening it. Sending it again below must not add a second one.
    emit menu->aboutToShow();
    auto *stamps = control<QMenu>("StampsMenu");
    QCOMPARE(menu->actions().constLast(), stamps->menuAction());
    QCOMPARE(stamps->title(), QStringLiteral("印影(&I)"));
    QVERIFY(!stamps->accessibleName().isEmpty());
    emit menu->aboutToShow(); // made once
    QCOMPARE(m_form->findChildren<QMenu *>(QStringLiteral("StampsMenu")).size(), 1);

    // An ampersand in a menu text marks the key for the next letter, so the stamp's name has to
    // appear with it doubled, as R&&D.
    SaveNamedStamp(stampsFolder(), SampleStamp(QStringLiteral("R&D"), 15));
    emit stamps->aboutToShow();
    QStringList items;
    for (const QAction *action : stamps->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    QCOMPARE(items, QStringList({QStringLiteral("R&&D"), QStringLiteral("-"), QStringLiteral("名前を付けて保存(&A)…"),
                                 QStringLiteral("削除(&D)…"), QStringLiteral("-"), QStringLiteral("データ印を作る(&M)…")}));
    DeleteNamedStamp(stampsFolder(), QStringLiteral("R&D"));
    emit stamps->aboutToShow();
    // With no stamp left the first item is one that cannot be chosen, and there is nothing to
    // delete either.
    QCOMPARE(stamps->actions().constFirst()->isEnabled(), false);
    QCOMPARE(stampsMenuItem(QStringLiteral("削除(&D)…"))->isEnabled(), false);
}

// Saved from the window, changed, loaded back: the window is as it was and
// keeps it at close as the user's own edits.
void TestFormMain::savedStampLoadsIntoTheWindow()
{
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("検印"));
    typeNumber("SE_T_SIZE", 26);
    click("ButtonAdd");
    replaceText(QStringLiteral("$yyyy.mm.dd"));
    typeNumber("SE_T_Y", 150);
    typeNumber("SE_1_Y", 70);
    choose("ColorBox1", 12); // clBlue
    // The items and the picture are kept before saving, as the state that loading the stamp must
    // bring back.
    const Entries savedEntries = entries();
    const QImage savedPicture = picture().copy();

    // The answer is queued before the action is triggered, because the dialog is run and answered
    // inside that call.
    m_dialogAnswers << TypeAndEnter("StampName", QStringLiteral("受付印"));
    stampsMenuItem(QStringLiteral("名前を付けて保存(&A)…"))->trigger();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QCOMPARE(m_dialogsAsked, QStringList{QStringLiteral("SaveStampDialog")});
    QCOMPARE(ListNamedStamps(stampsFolder()), QStringList{QStringLiteral("受付印")});
    const TNamedStamp saved = LoadNamedStamp(stampsFolder(), QStringLiteral("受付印"));
    // The file is read back on its own, so an error in saving is not hidden by a matching error in
    // loading into the window.
    QCOMPARE(saved.Colour, QColor(Qt::blue));
    QCOMPARE(saved.Rules[0].Y, 70);
    QCOMPARE(saved.SizeMm, 15.0);

    // Something else in the window, then the stamp by its name.
    click("ButtonAdd");
    replaceText(QStringLiteral("XYZ"));
    typeNumber("SE_1_Y", 90);
    choose("ColorBox1", 0);
    QVERIFY(picture() != savedPicture);
    stampsMenuItem(QStringLiteral("受付印"))->trigger();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(entries(), savedEntries);
    QCOMPARE(labels(), QStringList({QStringLiteral("検印"), QStringLiteral("$yyyy.mm.dd")}));
    QCOMPARE(m_form->ComboBox1->ItemIndex(), 0);
    QCOMPARE(shownValues().at(3), QStringLiteral("検印"));
    QCOMPARE(m_form->SE_1_Y->Value(), 70);
    QCOMPARE(m_form->ColorBox1->Selected(), clBlue);
    // The same pixels as before show that items, rules and colour were all applied and that the
    // stamp was drawn again.
    QCOMPARE(picture(), savedPicture);
    // The selected item is edited as after a start.
    replaceText(QStringLiteral("検収"));
    QCOMPARE(entries().at(0).at(3), QStringLiteral("検収"));

    // A stamp of another colour and size, loaded by name: its own colour,
    // an unlisted one, and its size for the export choice.
    SaveNamedStamp(stampsFolder(), SampleStamp(QStringLiteral("紺の印"), 18));
    stampsMenuItem(QStringLiteral("紺の印"))->trigger();
    QVERIFY(m_errors.isEmpty());
    // This colour is not among the listed ones, so the box has to take it in as a colour of its
    // own instead of picking one nearby.
    QCOMPARE(ColorToRGB(m_form->ColorBox1->Selected(), m_form->palette()), QColor(0x22, 0x3A, 0x70));
    QCOMPARE(picture().pixel(128, 5), qRgb(0x22, 0x3A, 0x70));
    QCOMPARE(m_form->SoramineSettings().Export.Options.SizeMm, 18.0);
    QCOMPARE(m_form->SE_2_WIDTH->Value(), 4);

    // At close the window's files keep what was loaded.
    m_form->FormClose();
    QVERIFY(m_errors.isEmpty());
    startForm();
    QCOMPARE(labels(), QStringList({QStringLiteral("検印"), QStringLiteral("$yyyy.mm.dd")}));
    QCOMPARE(m_form->SE_1_Y->Value(), 70);
    QCOMPARE(m_form->SE_2_WIDTH->Value(), 4);
    // The size is kept in the settings across the restart, like the rules and the items.
    QCOMPARE(m_form->SoramineSettings().Export.Options.SizeMm, 18.0);
}

void TestFormMain::savingAsksAgainForABadOrTakenName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("replace"); // the answer to replacing a stamp of that name
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("saved");
    const QStringList again{QStringLiteral("SaveStampDialog"), QStringLiteral("SaveStampDialog")};
    // An unusable name is reported and the dialog comes up again, which gives two askings. The
    // second finds no answer left and is cancelled, so nothing is saved.
    QTest::newRow("a slash") << QStringLiteral("a/b") << false << again << StampNameProblem(QStringLiteral("a/b")) << false;
    QTest::newRow("blank") << QStringLiteral(" ") << false << again << StampNameProblem(QStringLiteral(" ")) << false;
    QTest::newRow("taken, keep it") << QStringLiteral("既存") << false
                                    << QStringList{QStringLiteral("SaveStampDialog"), QStringLiteral("StampConfirm"),
                                                   QStringLiteral("SaveStampDialog")}
                                    << QString() << false;
    QTest::newRow("taken, replace it") << QStringLiteral("既存") << true
                                       << QStringList{QStringLiteral("SaveStampDialog"), QStringLiteral("StampConfirm")}
                                       << QString() << true;
    // が typed as か and a combining mark names the stamp saved as が.
    QTest::newRow("taken in another form, keep it") << QStringLiteral("か\u3099") << false
                                                    << QStringList{QStringLiteral("SaveStampDialog"), QStringLiteral("StampConfirm"),
                                                                   QStringLiteral("SaveStampDialog")}
                                                    << QString() << false;
}

// One stamp exists already and the window tries to save another under the name of the row. A bad
// name must bring an error, a taken one a question. In the end the folder still holds one stamp,
// and its text tells whether it is the old one or was replaced.
void TestFormMain::savingAsksAgainForABadOrTakenName()
{
    QFETCH(QString, name);
    QFETCH(bool, replace);
    QFETCH(QStringList, asked);
    QFETCH(QString, error);
    QFETCH(bool, saved);
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("新しい"));
    const QString taken = name == QStringLiteral("か\u3099") ? QStringLiteral("が") : QStringLiteral("既存");
    const TNamedStamp existing = SampleStamp(taken, 15);
    SaveNamedStamp(stampsFolder(), existing);
    m_dialogAnswers << TypeAndEnter("StampName", name);
    // The confirmation is queued just where one is expected. If the window asked without need, the
    // dialog would be cancelled and the recorded names would differ.
    if (asked.contains(QStringLiteral("StampConfirm")))
        m_dialogAnswers << Answer(replace ? QMessageBox::Yes : QMessageBox::No);
    // The second asking is cancelled by the answers running out.
    stampsMenuItem(QStringLiteral("名前を付けて保存(&A)…"))->trigger();
    QCOMPARE(m_dialogsAsked, asked);
    QCOMPARE(m_errors, error.isEmpty() ? QStringList() : QStringList{error + u'.'});
    // The spelling with the combining mark must not lead to a second file beside が.
    QCOMPARE(ListNamedStamps(stampsFolder()), QStringList{taken});
    const TNamedStamp now = LoadNamedStamp(stampsFolder(), taken);
    QCOMPARE(now.Entries.at(0)[TextEntry::Text], saved ? QStringLiteral("新しい") : QStringLiteral("検印"));
}

void TestFormMain::deletingAsksFirst_data()
{
    QTest::addColumn<int>("confirm");
    QTest::addColumn<QStringList>("left");
    // The dialog steps to the second stamp before Enter, so "yes" removes 印2 and leaves 印1.
    QTest::newRow("yes") << int(QMessageBox::Yes) << QStringList{QStringLiteral("印1")};
    QTest::newRow("no") << int(QMessageBox::No) << QStringList{QStringLiteral("印1"), QStringLiteral("印2")};
}

void TestFormMain::deletingAsksFirst()
{
    QFETCH(int, confirm);
    QFETCH(QStringList, left);
    startForm();
    SaveNamedStamp(stampsFolder(), SampleStamp(QStringLiteral("印1"), 15));
    SaveNamedStamp(stampsFolder(), SampleStamp(QStringLiteral("印2"), 15));
    // The second by the arrow key, then Enter.
    m_dialogAnswers << [](QDialog &dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return -1;
        auto *choice = dialog.findChild<QComboBox *>(QStringLiteral("StampChoice"));
        // The list must have the focus from the start and a name for screen readers, as the dialog
        // is to be used without a mouse.
        if (!choice || !choice->hasFocus() || choice->accessibleName().isEmpty())
            return -1;
        QTest::keyClick(choice, Qt::Key_Down);
        QTest::keyClick(choice, Qt::Key_Return);
        return dialog.isVisible() ? -1 : dialog.result();
    };
    // Queued second, for the question that follows the choice.
    m_dialogAnswers << Answer(confirm);
    stampsMenuItem(QStringLiteral("削除(&D)…"))->trigger();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_dialogsAsked, QStringList({QStringLiteral("DeleteStampDialog"), QStringLiteral("StampConfirm")}));
    QCOMPARE(ListNamedStamps(stampsFolder()), left);
}

void TestFormMain::dataStampIsMadeByKeyboard()
{
    startForm();
    m_dialogAnswers << [](QDialog &dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return -1;
        // The first field has the focus; Tab goes on to the next, Alt+F to the font.
        auto *top = dialog.findChild<QLineEdit *>(QStringLiteral("DataStampTop"));
        auto *bottom = dialog.findChild<QLineEdit *>(QStringLiteral("DataStampBottom"));
        auto *font = dialog.findChild<QComboBox *>(QStringLiteral("DataStampFont"));
        // The fields come filled in, so pressing Enter at once would also give a stamp. The first
        // one has to have the focus already.
        if (!top || !bottom || !font || !top->hasFocus() || top->text().isEmpty() || bottom->text().isEmpty())
            return -1;
        // The committed text must take the place of the one filled in and not join it: the labels
        // below hold just the typed words. The field's old text therefore has to be selected when
        // it receives the focus.
        commitText(top, QStringLiteral("検収"));
        QTest::keyClick(top, Qt::Key_Tab);
        if (!bottom->hasFocus())
            return -1;
        commitText(bottom, QStringLiteral("経理"));
        QTest::keyClick(&dialog, Qt::Key_F, Qt::AltModifier);
        if (!font->hasFocus())
            return -1;
        font->setCurrentIndex(font->findText(QStringLiteral("IPAMincho")));
        // Enter in the font list must confirm the dialog like it does in a text field.
        QTest::keyClick(font, Qt::Key_Return);
        return dialog.isVisible() ? -1 : dialog.result();
    };
    stampsMenuItem(QStringLiteral("データ印を作る(&M)…"))->trigger();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_dialogsAsked, QStringList{QStringLiteral("DataStampDialog")});
    // Three items from top to bottom: the upper text, the date pattern and the lower text. They
    // take the place of whatever the window held.
    QCOMPARE(labels(), QStringList({QStringLiteral("検収"), QStringLiteral("$ggge年m月d日"), QStringLiteral("経理")}));
    QCOMPARE(entries().at(0).at(4), QStringLiteral("IPAMincho"));
    QCOMPARE(ColorToRGB(m_form->ColorBox1->Selected(), m_form->palette()), QColor(0xE0, 0x3C, 0x31));
    // The date row in the window's own formatting, era and all.
    const QString date = FormatDateTime(u"ggge年m月d日", QDateTime(kNow.date(), QTime(0, 0)), DefaultFormatSettings());
    const QString description = control<TImage>("Image1")->accessibleDescription();
    QCOMPARE(description.split(u'\n'), QStringList({QStringLiteral("検収"), date, QStringLiteral("経理")}));
    // Cancelled, it changes nothing.
    stampsMenuItem(QStringLiteral("データ印を作る(&M)…"))->trigger();
    // No answer is queued for this second dialog, so it counts as cancelled and the three items
    // stay.
    QCOMPARE(labels().size(), 3);
}
