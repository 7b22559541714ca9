#pragma once

#include "ui_formmain.h"

#include "files/stampfiles.h"
#include "app/namedstampmenu.h"
#include "drawing/canvas.h"
#include "locale/dateformat.h"
#include "stamp/textentry.h"
#include "state/namedstamps.h"
#include "state/soraminesettings.h"

#include <QDateTime>
#include <QWidget>

class QDialog;
class QMimeData;
class QTimer;
class TStampMenu;
class TStampOutputs;
class TStateFiles;
struct TStampScene;

#include <functional>
#include <memory>
#include <optional>

// What the window takes from the machine, injected so tests can pin it down.
struct TFormEnvironment
{
    QString ExeName; // full path of the running executable
    QString DataFolder; // where both files live this run; empty: beside the executable
    int PixelsPerInch = 96; // the screen's vertical pixels per inch, read once
    int DefaultFontPixelHeight = 16; // em height of a size-0 font
    std::function<QDateTime()> Now;
    std::function<std::optional<QString>()> UserName;
    std::function<QString()> HostName;
    std::function<TFormatSettings()> FormatSettings; // the user's locale settings
    std::function<QStringList()> FontFamilies; // the installed font families
    // Asks where to save a file, starting at suggestedPath; an empty answer
    // means the user cancelled.
    std::function<QString(QWidget *parent, const QString &title, const QString &suggestedPath)> AskSavePath;
    // Runs the stamp menu's own modal dialogs and gives their result;
    // QDialog::exec when not set.
    std::function<int(QDialog &)> RunDialog;
    // Carries out a drag of the stamp out of the picture with what it
    // offers; a QDrag with its own event loop when not set.
    std::function<void(QWidget *source, std::unique_ptr<QMimeData> data)> RunDrag;
    // The real-size PNG and SVG that drag offers; the files module's when
    // not set.
    std::function<TStampFileBytes(const TStampScene &, const TExportOptions &)> RealSizeFiles;

    static TFormEnvironment System();
};

// The one main window. It owns every piece of state for the whole run: the
// controls (from the Designer form), the text items, the host name and the
// flag that keeps control writes from echoing back into the selected item.
class TFormMain final : public QWidget, public Ui::TFormMain, public IStampControls
{
    Q_OBJECT

public:
    explicit TFormMain(TFormEnvironment environment, QWidget *parent = nullptr);
    ~TFormMain() override;
    Q_DISABLE_COPY_MOVE(TFormMain)

    std::unique_ptr<TEntryList> EntryList;
    QString HostName;
    bool SyncEnabled = false;

    // The create sequence. An error is shown and skips the remaining steps;
    // the window opens anyway.
    void FormCreate();
    // The close sequence. Throws when a file cannot be written, which
    // abandons the close.
    void FormClose();

    // Saves both files as the close sequence does, without ending the run;
    // for a desktop session that ends while the window is open. Tries both
    // files whatever happens to the first; throws once, naming each file
    // that failed.
    void SaveState();

    void DrawStamp();
    void SE_2_Change();
    void ButtonCopyClick();
    void ButtonExitClick();
    // The picture dragged out: the stamp at its real size (see
    // TStampOutputs::RealSizeMimeData) to whatever takes the drop.
    void Image1StartDrag();

    void ComboBox1Select();
    void ButtonAddClick();
    void ButtonDelClick();
    void LE_TextChange();

    QString SetCaptionAndGetFileName(const QString &title, const QString &extension);
    QString GetVersionText() const;

    const QImage &StampImage() const;

    // The stamp menu on the picture (and its shortcuts, from every page).
    void CopyTransparentClick();
    void SavePngClick(bool transparent);
    // The stamp as last drawn, drawn again on a transparent background.
    QImage TransparentStampImage() const;

    // A named stamp (印影) into the controls, as if the user had made the
    // edits: its items replace the list (the first selected, as after a
    // start), its rules and colour go into their controls, one redraw.
    // The export size is the stamp menu's.
    void LoadStamp(const TNamedStamp &stamp) override;
    // The stamp the controls hold now, unnamed, at the default size.
    TNamedStamp CurrentStamp() const override;
    TStampMenu *StampMenu() const { return m_stampMenu; }
    TNamedStampMenu *NamedStampMenu() const { return m_namedStampMenu; }
    // Our own section of the settings file, as the stamp menu's work keeps it.
    const TSoramineSettings &SoramineSettings() const { return m_soramineSettings; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void wireEvents();
    void setAccessibleNames();
    // Connects a signal to a handler that runs inside the error boundary
    // (Guarded): an error is shown and the handler ends there.
    template <typename Sender, typename Signal>
    void wire(Sender *sender, Signal signal, void (TFormMain::*handler)());

    void readSettingsFile();
    void writeSettingsFile();
    void loadEntryListFile();
    void saveEntryListFile();
    void removeLeftoverTemporaryFiles();

    // Moves a date the user has not picked on to today, and sets the timer
    // for the next check.
    void followToday();

    void createStampMenu();
    // The rest of what the 印影 menu takes from the window.
    QString StampsFolder() override;
    QStringList FontNames() const override;
    QString SelectedFontName() const override;
    QString FormatDate(QStringView pattern) override;

    TFormEnvironment m_env;
    std::unique_ptr<TCanvas> m_canvas;
    // The user's locale settings, read when a date pattern is first drawn:
    // ICU's locale and era data are a tenth of the start's memory, and a
    // stamp without date patterns never needs them.
    const TFormatSettings &formatSettings();
    std::optional<TFormatSettings> m_formatSettings;
    // While the create sequence applies the files: redraws wait for its end.
    bool m_deferRedraws = false;
    bool m_redrawDeferred = false;
    // Reads and saves the two files; remembers whether the list must be
    // kept as a backup before it is replaced.
    std::unique_ptr<TStateFiles> m_stateFiles;
    // What the last redraw drew, so copies and files repeat exactly that.
    std::unique_ptr<TStampScene> m_scene;
    std::function<QString(QStringView pattern)> m_formatDate;
    QDateTime m_midnight; // of the picked day, taken once per redraw
    // The stamp menu, what its items do, and the keys they keep in the
    // settings file.
    TSoramineSettings m_soramineSettings;
    std::unique_ptr<TStampOutputs> m_stampOutputs;
    TNamedStampMenu *m_namedStampMenu = nullptr;
    TStampMenu *m_stampMenu = nullptr;
    // The day the picker was last set to from the clock; while it still shows
    // that day, the date follows the clock.
    QDate m_followedDate;
    QTimer *m_midnightTimer = nullptr;
};

// The single instance, created by the process entry.
extern TFormMain *FormMain;
