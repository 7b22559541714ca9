#include "commandhelp.h"

#include "commandoptions.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace {

// Where an option's help starts, and how far in the lines of a mode's usage
// go on: under the first word after "soramine".
constexpr int kTermIndent = 2;
constexpr int kHelpColumn = 23;
const QString kUsageStart = QStringLiteral("  soramine ");

QString withoutTrailingSpaces(QString text)
{
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

// "--at X,Y": the long name and the value, as a mode's usage writes it.
QString usageTerm(const TOptionRow &option)
{
    return QStringLiteral("--") + option.LongName() + (option.ValueName.isEmpty() ? QString() : u' ' + option.ValueName);
}

// The mode's own option, then what it needs, then in brackets what it may take.
QStringList usageWords(const TModeRow &mode)
{
    const TOptionRow &own = OptionRow(mode.Selector);
    QStringList words{usageTerm(own) + (own.TakesMore ? QStringLiteral("...") : QString())};
    QStringList optional;
    std::set<TOptionId> shown;
    for (const TOptionRow &option : CommandOptions()) {
        if (option.Id == mode.Selector || !option.Modes.testFlag(mode.Mode) || shown.count(option.Id) != 0)
            continue;
        if (option.Need == TNeed::Required) {
            words << usageTerm(option);
        } else if (option.Need == TNeed::OrElse && option.Alternative) {
            words << u'(' + usageTerm(option) + QStringLiteral(" | ") + usageTerm(OptionRow(*option.Alternative)) + u')';
            shown.insert(*option.Alternative);
        } else {
            optional << u'[' + usageTerm(option) + u']';
        }
    }
    return words + optional;
}

// A mode's usage: its words after "soramine", wrapped under the first.
QStringList usageLines(const QStringList &words)
{
    const QString goOn(TextColumns(kUsageStart), u' ');
    QStringList lines{kUsageStart + words.constFirst()};
    for (const QString &word : words.sliced(1)) {
        if (TextColumns(lines.constLast() + u' ' + word) > kHelpColumns)
            lines << goOn + word;
        else
            lines.last() += u' ' + word;
    }
    return lines;
}

// An option's entry: its term, and beside it (under it, when the term is
// too long) its help, wrapped.
QStringList entryLines(const QString &term, const QString &help)
{
    const QString indent(kHelpColumn, u' ');
    QStringList lines;
    QString first = QString(kTermIndent, u' ') + term;
    // Two spaces at least part the term from its help.
    if (TextColumns(first) > kHelpColumn - 2) {
        lines << first;
        first = indent;
    }
    first += QString(kHelpColumn - TextColumns(first), u' ');
    const QStringList text = WrappedLines(help, kHelpColumns - kHelpColumn);
    for (qsizetype i = 0; i < text.size(); ++i)
        lines << (i == 0 ? first : indent) + text[i];
    return lines;
}

struct THelpSection
{
    QString Heading;
    TModes Modes;
    bool Shared = false; // of options that serve modes of several sections
    std::vector<const TOptionRow *> Options;
};

// "--export と --stamp-pdf で使える:", "--export、--stamp-pdf と --save-stamp で使える:".
QString sharedHeading(TModes modes)
{
    QStringList names;
    for (const TModeRow &mode : CommandModes()) {
        if (modes.testFlag(mode.Mode))
            names << ModeOptionText(mode.Mode);
    }
    const QString last = names.takeLast();
    return names.join(QStringLiteral("、")) + QStringLiteral(" と ") + last + QStringLiteral(" で使える:");
}

// The modes' sections in their order (modes of one heading share one); an
// option in the section of its modes, or when they lie in several, in a
// section of those modes after the last of them.
std::vector<THelpSection> helpSections()
{
    std::vector<THelpSection> sections;
    for (const TModeRow &mode : CommandModes()) {
        if (sections.empty() || sections.back().Heading != mode.Heading)
            sections.push_back({mode.Heading, {}, false, {}});
        sections.back().Modes |= mode.Mode;
    }
    for (const TOptionRow &option : CommandOptions()) {
        auto home = std::find_if(sections.begin(), sections.end(), [&option](const THelpSection &section) {
            return section.Shared ? section.Modes == option.Modes : (section.Modes & option.Modes) == option.Modes;
        });
        if (home == sections.end()) {
            auto after = std::find_if(sections.rbegin(), sections.rend(), [&option](const THelpSection &section) {
                return !section.Shared && section.Modes.testAnyFlags(option.Modes);
            }).base();
            while (after != sections.end() && after->Shared)
                ++after;
            home = sections.insert(after, {sharedHeading(option.Modes), option.Modes, true, {}});
        }
        home->Options.push_back(&option);
    }
    return sections;
}

// Where a line may break in text: after each position given. ICU's rules
// for Japanese by phrase keep words and phrases such as ディスプレイも or
// 切り抜きで whole; by character, it breaks between any two kana or kanji. Either
// way never before 、 or 。, and never after a hyphen here, so that an
// option's name, a corner or a page range ("--at", "top-left", "2-last")
// stays whole.
std::vector<qsizetype> breakPositions(const QString &text, bool byPhrase)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale japanese = icu::Locale::createFromName(byPhrase ? "ja@lw=phrase" : "ja");
    const std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createLineInstance(japanese, status));
    if (U_FAILURE(status))
        return {text.size()};
    // QString and ICU both count UTF-16 units: the positions are the same.
    const icu::UnicodeString units(false, reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
    breaks->setText(units);
    std::vector<qsizetype> positions;
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
        if (end == text.size() || text.at(end - 1) != u'-')
            positions.push_back(end);
    }
    return positions;
}

QStringList wrapped(const QString &text, int columns, bool byPhrase)
{
    QStringList lines;
    QString line;
    qsizetype start = 0;
    for (const qsizetype end : breakPositions(text, byPhrase)) {
        const QString piece = text.mid(start, end - start);
        start = end;
        if (!line.isEmpty() && TextColumns(withoutTrailingSpaces(line + piece)) > columns) {
            lines << withoutTrailingSpaces(line);
            line.clear();
        }
        if (line.isEmpty() && byPhrase && TextColumns(withoutTrailingSpaces(piece)) > columns) {
            // A phrase wider than a line is broken as words are.
            // Its space, if any, still parts it from the next word.
            lines += wrapped(piece, columns, false);
            line = lines.takeLast() + piece.mid(withoutTrailingSpaces(piece).size());
        } else {
            line += piece;
        }
    }
    if (!line.isEmpty())
        lines << withoutTrailingSpaces(line);
    return lines;
}

} // namespace

int TextColumns(const QString &text)
{
    int columns = 0;
    for (const char32_t c : text.toUcs4()) {
        // Ambiguous ones too: a Japanese terminal draws them wide.
        const int width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
        columns += width == U_EA_WIDE || width == U_EA_FULLWIDTH || width == U_EA_AMBIGUOUS ? 2 : 1;
    }
    return columns;
}

QStringList WrappedLines(const QString &text, int columns)
{
    return wrapped(text, columns, true);
}

QString UsageText()
{
    QStringList lines{QStringLiteral("使い方:"), kUsageStart + QStringLiteral("                     ウィンドウを開く")};
    for (const TModeRow &mode : CommandModes())
        lines += usageLines(usageWords(mode));
    return lines.join(u'\n') + u'\n';
}

QString HelpText()
{
    QStringList lines{UsageText()};
    lines += WrappedLines(QStringLiteral("日付印を実寸でファイルに書き出す、または PDF のページに押す。"
                                         "設定ファイルと文字列リストはウィンドウと同じものを読み、書き換えない。"
                                         "ウィンドウは開かず、ディスプレイも要らない。"),
                          kHelpColumns);
    for (const THelpSection &section : helpSections()) {
        lines << QString() << WrappedLines(section.Heading, kHelpColumns);
        for (const TOptionRow *option : section.Options) {
            lines += entryLines(option->Term(), option->Help);
            if (!option->MoreTerm.isEmpty())
                lines += entryLines(option->MoreTerm, option->MoreHelp);
        }
    }
    lines << QString();
    lines += WrappedLines(QStringLiteral("終了コード: 0 成功、1 書き出し、押印や署名の失敗 (いくつもの PDF ではどれか一つでも)、"
                                         "壊れた署名、2 使い方の誤り"),
                          kHelpColumns);
    return lines.join(u'\n') + u'\n';
}
