#pragma once

// Helpers shared by the tests: byte fixtures, UTF-16 encoders written out by
// hand (so the fixtures never depend on the codec under test), file access
// and the file fault hooks.

#include "system/fileio_p.h"
#include "stamp/textentry.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <initializer_list>
#include <optional>

namespace TestUtil {

// A byte fixture from a literal, embedded NULs included.
template <std::size_t N>
QByteArray BytesOf(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

// A text made of exactly these UTF-16 units, lone surrogates included.
inline QString Units(std::initializer_list<char16_t> units)
{
    QString text;
    for (char16_t unit : units)
        text.append(QChar(unit));
    return text;
}

// Little-endian bytes of every unit exactly as it stands, after the FF FE
// byte order mark unless withMark is false.
inline QByteArray Utf16Le(const QString &text, bool withMark = true)
{
    QByteArray bytes;
    if (withMark)
        bytes.append("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

inline bool WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be read gives a marker no test expects, so a missing
// file never passes for an empty one.
inline QByteArray ReadFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

inline TextEntry MakeEntry(const QString &x, const QString &y, const QString &size, const QString &text,
                           const QString &fontName = QString())
{
    TextEntry entry;
    entry[TextEntry::X] = x;
    entry[TextEntry::Y] = y;
    entry[TextEntry::Size] = size;
    entry[TextEntry::Text] = text;
    entry[TextEntry::FontName] = fontName;
    return entry;
}

// A fault hook that fails every `op` (on `path` only, when one is given) with
// `errorText` as the system's error text; root ignores permission bits.
inline TFileFaultHook FailOn(TFileOp op, QString errorText = QStringLiteral("Permission denied"),
                             QString path = QString())
{
    return [op, errorText, path](TFileOp asked, const QString &askedPath) -> std::optional<QString> {
        if (asked == op && (path.isEmpty() || askedPath == path))
            return errorText;
        return std::nullopt;
    };
}

// Installs a fault hook for one scope, so a failing check cannot leave it
// behind for the next test.
class TFileFaultScope final
{
public:
    explicit TFileFaultScope(TFileFaultHook hook) { SetFileFaultHookForTesting(std::move(hook)); }
    ~TFileFaultScope() { SetFileFaultHookForTesting({}); }
    TFileFaultScope(const TFileFaultScope &) = delete;
    TFileFaultScope &operator=(const TFileFaultScope &) = delete;
};

} // namespace TestUtil
