#pragma once

#include "state/namedstamps.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

class QDialog;
class QMenu;
class QWidget;
struct TSoramineSettings;

// The window as the 印影 menu sees it: its controls as one stamp, a stamp
// into them, and what a データ印 is made with.
class IStampControls
{
public:
    // The stamp the controls hold now, unnamed, at the default size.
    virtual TNamedStamp CurrentStamp() const = 0;
    // A named stamp into the controls, as if the user had made the edits.
    virtual void LoadStamp(const TNamedStamp &stamp) = 0;
    // Where the window keeps its named stamps this run.
    virtual QString StampsFolder() = 0;
    virtual QStringList FontNames() const = 0; // the window's font list
    virtual QString SelectedFontName() const = 0; // the face the selected item has
    // A date pattern as the window draws it: on the picked day.
    virtual QString FormatDate(QStringView pattern) = 0;

protected:
    ~IStampControls() = default;
};

// 印影 ▸ …, the submenu of the named stamps: the stamps kept in their folder
// to load by name, 名前を付けて保存…, 削除… and データ印を作る…, with the small
// dialogs they ask through. The stamp last loaded or saved has a check mark
// while the window still shows it unchanged. A stamp is saved and made at
// the size the export choice has, and loading one makes its size the export
// choice.
class TNamedStampMenu final : public QObject
{
    Q_OBJECT

public:
    struct TEnvironment
    {
        QWidget *Window = nullptr; // parents the dialogs
        IStampControls *Controls = nullptr;
        // The window's, read and written with its files: the export size.
        TSoramineSettings *Settings = nullptr;
        // Runs a modal dialog and gives its result; exec() when not set.
        std::function<int(QDialog &)> RunDialog;
        // The font families that write Japanese, as the font database
        // lists them; the font database's when not set.
        std::function<QStringList()> JapaneseFamilies = {};
    };

    explicit TNamedStampMenu(TEnvironment environment);
    Q_DISABLE_COPY_MOVE(TNamedStampMenu)

    // Adds the submenu to parent, once. It is filled at each opening of its
    // own, so a start never reads the stamps' folder.
    QMenu *AddTo(QMenu *parent);
    QMenu *Menu() const { return m_menu; } // null until added

    void LoadStampClick(const QString &name);
    void SaveStampClick();
    void DeleteStampClick();
    void MakeDataStampClick();

private:
    void fill();
    void remember(const QString &name);
    int runDialog(QDialog &dialog) const;
    QString dataStampFace() const;
    // Whether the user answers yes; No is the default answer.
    bool confirm(const QString &title, const QString &question) const;

    TEnvironment m_env;
    QMenu *m_menu = nullptr;
    QString m_stampName; // of the stamp last loaded or saved, offered again
    // That stamp as the window held it just after, to tell whether the
    // window still shows it.
    TNamedStamp m_stampShown;
};
