#pragma once

#include "locale/formatsettings.h"

#include <QByteArray>

#include <unicode/locid.h>

#include <memory>

// The era service of calendar `type` ("japanese", "roc" or "buddhist") with
// the era names of `locale`. Eras and year numbering are read from ICU once,
// so look-ups make no ICU call. Null when `type` is empty or ICU's data for
// it is unusable.
std::shared_ptr<const TEraService> CreateEraServiceFor(const icu::Locale &locale, const QByteArray &type);
