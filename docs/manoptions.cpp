// Writes the OPTIONS section of the manual page from the command line's
// option table, so the page lists exactly the options the program takes,
// with the help --help shows. Run by the build; the page's source holds the
// rest.
#include "files/commandoptions.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

// roff takes a backslash as an escape and a "-" may become a hyphen; a line
// starting with "." or "'" would be a request.
QString escaped(QString text)
{
    text.replace(u'\\', QStringLiteral("\\e"));
    text.replace(u'-', QStringLiteral("\\-"));
    if (text.startsWith(u'.') || text.startsWith(u'\''))
        text.prepend(QStringLiteral("\\&"));
    // Japanese has no spaces to break at: a line may break after a comma.
    text.replace(u'、', QStringLiteral("、\\:"));
    text.replace(u'。', QStringLiteral("。\\:"));
    return text;
}

// ".B \-\-size" then the value in italics: the option as it is typed.
QString termLine(const TOptionRow &row)
{
    QStringList names;
    for (const QString &name : row.Names)
        names << escaped((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    if (row.ValueName.isEmpty())
        return names.size() == 1 ? QStringLiteral(".B ") + names.front()
                                 : QStringLiteral(".BR ") + names.join(QStringLiteral(" \", \" "));
    return QStringLiteral(".BI \"") + names.join(QStringLiteral(", ")) + QStringLiteral(" \" ") + escaped(row.ValueName);
}

QByteArray g_page;

void print(const QString &line)
{
    g_page += line.toUtf8() + '\n';
}

} // namespace

// soramine_manoptions OUTPUT: the section's lines, UTF-8.
int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: soramine_manoptions OUTPUT\n", stderr);
        return 2;
    }
    for (const TOptionRow &row : CommandOptions()) {
        print(QStringLiteral(".TP"));
        print(termLine(row));
        print(escaped(row.Help));
        if (!row.MoreTerm.isEmpty()) {
            print(QStringLiteral(".TP"));
            print(QStringLiteral(".B ") + escaped(row.MoreTerm));
            print(escaped(row.MoreHelp));
        }
    }
    QFile out(QFile::decodeName(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(g_page) != g_page.size() || !out.flush()) {
        std::fprintf(stderr, "soramine_manoptions: %s: %s\n", argv[1], out.errorString().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
