#pragma once

// What every test of the window shares: a window started on a temporary
// folder with everything it asks the machine injected (clock, fonts, locale,
// user and host, the save dialog and the stamp menu's dialogs), the file fault
// hook and the error sink, and the user's actions on its controls. Each
// tst_formmain_*.cpp derives its test class from TFormMainTest and adds the
// tests of one concern; initTestCase, init and their cleanups are inherited.

#include "app/formmain.h"
#include "state/namedstamps.h"
#include "system/fileio_p.h"
#include "testutil.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QMimeData>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

inline const QDateTime kNow(QDate(2023, 10, 5), QTime(14, 30));
// A colour no redraw produces: while it fills the picture, nothing has drawn.
inline const QColor kScribble(0x12, 0x34, 0x56);
inline const QColor kWhite(255, 255, 255);
inline const QColor kBlack(0, 0, 0);

struct TRuleControl
{
    const char *control;
    const char *section;
    const char *key;
    int defaultValue;
};

inline const TRuleControl kRules[] = {
    { "SE_1_X", "Line1", "X", 9 },     { "SE_1_Y", "Line1", "Y", 130 },
    { "SE_1_LEN", "Line1", "LEN", 300 }, { "SE_1_WIDTH", "Line1", "WIDTH", 8 },
    { "SE_2_X", "Line2", "X", 9 },     { "SE_2_Y", "Line2", "Y", 200 },
    { "SE_2_LEN", "Line2", "LEN", 300 }, { "SE_2_WIDTH", "Line2", "WIDTH", 8 },
};

class TFormMainTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

protected:
    using Entries = QList<QStringList>; // each X, Y, Size, Text, FontName

    // The entry list file as written: FF FE, then UTF-16LE lines ending CR LF.
    static QByteArray entryFileBytes(const Entries &entries);
    // The settings file as a first close writes it: the ten keys in order, LF ends.
    static QByteArray settingsBytes(int top, int left, const std::array<int, 8> &rules);
    // A stamp of two items and two rules in a colour of its own.
    static TNamedStamp SampleStamp(const QString &name, double sizeMm);

    TFormMain *newForm();
    TFormMain *startForm();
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
    std::optional<QString> m_userName;
    QString m_hostName;
    QString m_shortDateFormat; // replaces the short date layout when set
    int m_formatReads = 0; // how often the window read the locale settings
    std::unique_ptr<TFormMain> m_form;
    QStringList m_errors;
    std::map<std::pair<TFileOp, QString>, QString> m_faults;
    QList<std::pair<TFileOp, QString>> m_fileOps; // every read and save, in order
    QString m_failWhere;
    QString m_failKind;
    int m_pixelsPerInch = 96;
    QDateTime m_now; // what the clock says
    QString m_saveAnswer; // what the save dialog answers
    QStringList m_suggestedPaths; // what each save dialog was opened with
    // Answers the stamp menu's dialogs, one a dialog, in order; none left: cancel.
    QList<std::function<int(QDialog &)>> m_dialogAnswers;
    QStringList m_dialogsAsked; // object names of the dialogs, in order
    // Stand in for the drag and the files module when set (see TFormEnvironment).
    std::function<void(QWidget *source, std::unique_ptr<QMimeData> data)> m_runDrag;
    std::function<TStampFileBytes(const TStampScene &, const TExportOptions &)> m_realSizeFiles;
    QString stampsFolder() const { return NamedStampsFolder(iniPath()); }
    QAction *stampsMenuItem(const QString &text);
};

template <typename T>
T *TFormMainTest::control(const char *name) const
{
    T *found = m_form->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("the window has no control %s", name);
    return found;
}
