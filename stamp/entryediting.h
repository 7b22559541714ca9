#pragma once

#include "stamp/textentry.h"

#include <QLocale>
#include <QStringList>

// The decisions behind adding, deleting and editing text items, apart from
// the controls that carry them out.

// The label and text of a new item: "文字列" and the item count plus one.
QString NewEntryLabel(qsizetype countBefore);
TextEntry NewTextEntry(qsizetype countBefore);

// The label selected after label `deleted` was removed, or -1 for none.
qsizetype SelectionAfterDelete(qsizetype deleted, qsizetype countAfter);

// The entry as the five editing controls show it. Numbers become canonical
// decimal text; a TAB, CR or LF in the text becomes a space, because the
// entry list file has no way to carry them and the item would not read back.
TextEntry EntryFromControls(std::int32_t x, std::int32_t y, std::int32_t size, const QString &text,
                            const QString &fontName);

// The font list: "Default", the installed families and the Windows face
// names the stamp draws in an installed stand-in, each once, sorted without
// regard to case in the user's locale order. A list file's face name from
// Windows is then found in the list and kept through every edit.
QStringList FontListItems(const QStringList &families, const QLocale &locale);
