/*
 * Turns counts, control values and font names into labels, entries, a selection index and a sorted
 * list. The functions keep no state between calls, so the caller must take counts at the right
 * moment: before an addition, after a deletion.
 */
#include "entryediting.h"

#include "drawing/fontaliases.h"

#include <QCollator>
#include <QSet>

#include <algorithm>

QString NewEntryLabel(qsizetype countBefore)
{
    return QStringLiteral("文字列") + QString::number(countBefore + 1);
}

TextEntry NewTextEntry(qsizetype countBefore)
{
    TextEntry entry;
    entry[TextEntry::Text] = NewEntryLabel(countBefore);
    return entry;
}

qsizetype SelectionAfterDelete(qsizetype deleted, qsizetype countAfter)
{
    if (countAfter <= 0)
        return -1;
    // The following item has moved into the freed index. Deleting index 2 of three leaves a count
    // of 2, so the new last index, 1, is chosen.
    return deleted < countAfter ? deleted : countAfter - 1;
}

TextEntry EntryFromControls(std::int32_t x, std::int32_t y, std::int32_t size, const QString &text,
                            const QString &fontName)
{
    TextEntry entry;
    entry[TextEntry::X] = QString::number(x);
    entry[TextEntry::Y] = QString::number(y);
    entry[TextEntry::Size] = QString::number(size);
    QString storable = text;
    // Replacement is one for one, so CR LF becomes two spaces.
    for (QChar &c : storable) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    entry[TextEntry::Text] = storable;
    entry[TextEntry::FontName] = fontName;
    return entry;
}

QStringList FontListItems(const QStringList &families, const QLocale &locale)
{
    QStringList items{QStringLiteral("Default")};
    // Seeded so that a family named "Default" is not listed twice.
    QSet<QString> seen{items.first()};
    const auto add = [&](const QString &name) {
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            items << name;
        }
    };
    for (const QString &family : families)
        add(family);
    for (const QString &face : MappedFaces(families))
        add(face);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // "Default" is sorted among the rest, and names that compare equal keep their insertion order.
    std::stable_sort(items.begin(), items.end(),
                     [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return items;
}
