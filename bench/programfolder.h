#pragma once

// The program as a user has it, for the benchmarks that run it whole: its
// executable and its modules copied into a folder of their own, beside the
// window's two files holding a three-item stamp (a department, the date and
// a name between the rules), which it reads as it reads its own. The files
// are made as the window writes them, without the program's code, so these
// benchmarks need only Qt Core.

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStringEncoder>
#include <QStringList>

namespace Bench {

struct TStampItem
{
    int X, Y, Size;
    const char16_t *Text;
    const char16_t *Font;
};

// A company's date stamp: its department above the date and a name below.
inline constexpr TStampItem kThreeItems[] = {
    {60, 50, 28, u"総務部", u"IPAGothic"},
    {40, 150, 20, u"$yyyy.mm.dd", u"IPAMincho"},
    {80, 205, 24, u"山田", u"IPAMincho"},
};

struct TStampRule
{
    int X, Y, Len, Width;
};

// The window's own defaults, written out.
inline constexpr TStampRule kRules[] = {{9, 130, 300, 8}, {9, 200, 300, 8}};

inline bool WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// soramine.INI and soramine.lst (named after the executable) in folder.
inline bool WriteThreeItemState(const QString &folder, const QString &exeBaseName = QStringLiteral("soramine"))
{
    QByteArray ini;
    for (int i = 0; i < 2; ++i) {
        const TStampRule &rule = kRules[i];
        ini += QStringLiteral("[Line%1]\r\nX=%2\r\nY=%3\r\nLEN=%4\r\nWIDTH=%5\r\n")
                   .arg(i + 1)
                   .arg(rule.X)
                   .arg(rule.Y)
                   .arg(rule.Len)
                   .arg(rule.Width)
                   .toLatin1();
    }
    // The list as the window saves it: UTF-16 with its byte order mark, one
    // item a line, X, Y, size, text and face separated by tabs.
    QString list;
    for (const TStampItem &item : kThreeItems) {
        list += QStringLiteral("%1\t%2\t%3\t").arg(item.X).arg(item.Y).arg(item.Size) + QString::fromUtf16(item.Text)
                + u'\t' + QString::fromUtf16(item.Font) + QStringLiteral("\r\n");
    }
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray listBytes = utf16(list);
    const QDir dir(folder);
    return WriteWholeFile(dir.filePath(exeBaseName + QStringLiteral(".INI")), ini)
           && WriteWholeFile(dir.filePath(exeBaseName + QStringLiteral(".lst")), listBytes);
}

// The three items as the reference window (bench/refwindow.cpp) takes them:
// "--item X Y SIZE LISTED SHOWN FACE" each, the date as the window shows it
// today, then "--rule X Y LEN WIDTH" twice.
inline QStringList ReferenceStampArguments()
{
    QStringList arguments;
    for (const TStampItem &item : kThreeItems) {
        const QString text = QString::fromUtf16(item.Text);
        const QString shown = text == u"$yyyy.mm.dd" ? QDate::currentDate().toString(u"yyyy.MM.dd") : text;
        arguments << QStringLiteral("--item") << QString::number(item.X) << QString::number(item.Y)
                  << QString::number(item.Size) << text << shown << QString::fromUtf16(item.Font);
    }
    for (const TStampRule &rule : kRules) {
        arguments << QStringLiteral("--rule") << QString::number(rule.X) << QString::number(rule.Y)
                  << QString::number(rule.Len) << QString::number(rule.Width);
    }
    return arguments;
}

// Copies program and its modules into folder; the copy's path.
inline QString CopyProgram(const QString &program, const QStringList &modules, const QString &folder)
{
    const QString copy = QDir(folder).filePath(QFileInfo(program).fileName());
    if (!QFile::copy(program, copy))
        return QString();
    for (const QString &module : modules) {
        if (!QFile::copy(module, QDir(folder).filePath(QFileInfo(module).fileName())))
            return QString();
    }
    return copy;
}

// This process's environment with the user's own folders out of reach: the
// home, configuration and cache folders are home, and nothing is preloaded.
inline QStringList IsolatedEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name :
         {QStringLiteral("LD_PRELOAD"), QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
          QStringLiteral("XDG_CACHE_HOME")})
        environment.remove(name);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    return environment.toStringList();
}

} // namespace Bench
