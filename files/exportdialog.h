#pragma once

#include "files/stampfiles.h"
#include "export/stampexport.h"
#include "stamp/scene.h"

#include <QDate>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// 書き出し…: the stamp at a real size as a PNG, SVG or PDF file, or on the
// clipboard, with a preview of what will be written.
class TExportDialog final : public QDialog
{
    Q_OBJECT

public:
    using TChoice = TExportChoice;

    TExportDialog(TStampScene scene, TChoice choice, QDate date, QString folder, TAskSavePath askSavePath,
                  QWidget *parent = nullptr);

    // The choice as the controls show it; nullopt while the size is not a
    // number in range or the PNG would be too large.
    std::optional<TChoice> Choice() const;
    // The folder of the last file saved, once one was.
    std::optional<QString> SavedFolder() const { return m_saved ? std::optional<QString>(m_folder) : std::nullopt; }
    // The image the preview shows, before it is fitted to its box.
    const QImage &PreviewImage() const { return m_previewImage; }

    void SaveClick();
    void CopyClick();

private:
    void updatePreview();

    TStampScene m_scene;
    QDate m_date;
    QString m_folder;
    bool m_saved = false;
    TAskSavePath m_askSavePath;
    QImage m_previewImage;

    QComboBox *m_format = nullptr;
    QComboBox *m_size = nullptr;
    QComboBox *m_dpi = nullptr;
    QCheckBox *m_transparent = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_info = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_copy = nullptr;
};
