#pragma once

#include "locale/formatsettings.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>

// The POSIX locale that governs dates for this process: the first non-empty of
// LC_ALL, LC_TIME and LANG (empty when none is set).
QByteArray UserTimeLocaleName();

// The date formatter's settings for a POSIX locale name such as "ja_JP.UTF-8",
// read from ICU's locale data. An empty name, "C" and "POSIX" mean US English.
// A modifier with ICU keywords ("ja_JP.UTF-8@calendar=japanese") is honoured.
TFormatSettings ReadFormatSettings(const QByteArray &posixLocale);

// The settings of UserTimeLocaleName(), as ReadFormatSettings gives them, but
// read on demand: each part is read from ICU when a pattern first prints it
// (see TFormatSettings::Deferred), so only FormatDateTime reads their values.
TFormatSettings ReadUserFormatSettings();

// The era service of the user's alternate calendar for a POSIX locale name:
// the Japanese era calendar for Japanese, the Republic of China calendar for
// Traditional Chinese, the Buddhist calendar for Thai, or the locale's own
// calendar when that is one of these. Null when none applies.
std::shared_ptr<const TEraService> CreateEraService(const QByteArray &posixLocale);
