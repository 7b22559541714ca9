#pragma once

#include "files/stampfiles.h"
#include "state/namedstamps.h"
#include "state/soraminesettings.h"
#include "stamp/exportoptions.h"
#include "stamp/scene.h"

#include <QDate>
#include <QImage>
#include <QObject>

#include <functional>

class QDialog;
class QMenu;
class QWidget;
class TIniFile;

// The stamp menu of the window and what hangs off it: the transparent copy,
// PNG files, the export dialog, and the settings they keep in the settings
// file's own [Soramine] section.
class TStampMenu final : public QObject
{
    Q_OBJECT

public:
    struct TEnvironment
    {
        QWidget *Window = nullptr; // owns the shortcuts, parents the dialogs
        std::function<void()> Copy; // the copy button's own handler
        // The stamp as last drawn, and the window's picture of it.
        std::function<const TStampScene &()> Scene;
        std::function<const QImage &()> Picture;
        std::function<QDate()> Date; // the picker's date
        int PixelsPerInch = 96;
        TAskSavePath AskSavePath;
        // The named stamps (印影): the window's stamp as the controls hold
        // it (the size is the menu's own), and loading one into the window.
        std::function<TNamedStamp()> CurrentStamp;
        std::function<void(const TNamedStamp &)> LoadStamp;
        std::function<QString()> StampsFolder;
        std::function<QStringList()> Fonts; // the window's font list
        std::function<QString()> CurrentFont; // the face the selected item has
        std::function<QString(QStringView pattern)> FormatDate; // as the window draws dates
        // Runs a modal dialog and gives its result; exec() when not set.
        std::function<int(QDialog &)> RunDialog;
    };

    explicit TStampMenu(TEnvironment environment);
    Q_DISABLE_COPY_MOVE(TStampMenu)

    QMenu *Menu() const { return m_menu; }
    // Opens the menu on the widget by right-click, the Menu key or Shift+F10.
    void AttachTo(QWidget *widget);

    void CopyTransparentClick();
    void SavePngClick(bool transparent);
    void ExportClick();
    void StampPdfClick();

    // 印影 ▸ …: made on the menu's first opening, filled at each opening of
    // its own, so a start never reads the stamps' folder.
    QMenu *StampsMenu();
    void LoadStampClick(const QString &name);
    void SaveStampClick();
    void DeleteStampClick();
    void MakeDataStampClick();
    // The stamp as last drawn, drawn again on a transparent background.
    QImage TransparentStampImage() const;
    // The resolution the copies state: the window's stamp at the size the
    // export choice has, so a paste arrives at that size.
    int CopyDotsPerMeter() const;

    void ReadSettings(const TIniFile &ini);
    // Writes only the keys that were ever set, so a file that never saw a
    // PNG saved or an export keeps exactly the sections it always had.
    void WriteSettings(TIniFile &ini) const;

    const TExportOptions &ExportOptions() const { return m_settings.Export.Options; }

private:
    void addItem(const QString &caption, const QKeySequence &keys, const std::function<void()> &handler);
    void fillStampsMenu();
    int runDialog(QDialog &dialog) const;
    // Whether the user answers yes; No is the default answer.
    bool confirm(const QString &title, const QString &question) const;
    QString startFolder(const QString &remembered) const;

    TEnvironment m_env;
    QMenu *m_menu = nullptr;
    // Our own keys of the settings file: folders, the export choice (kept
    // between openings and runs) and PDFに押印…'s last placement and ink.
    TSoramineSettings m_settings;
    QMenu *m_stamps = nullptr;
    QString m_stampName; // of the stamp last loaded or saved, offered again
};
