#pragma once

#include "locale/formatsettings.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

// Formats `when` by `pattern` (a stamp item's text without its leading "$").
// An empty pattern is formatted as "c". Never fails: characters that are not
// pattern items are copied.
QString FormatDateTime(QStringView pattern, const QDateTime &when, const TFormatSettings &settings);
