#pragma once

#include <QString>

#include <functional>

class QWidget;

// The standard error display: a message box with the error icon and an OK
// button. The text gets a closing "." when it ends in a character above "."
// (letters, digits, Japanese text); the caption is the executable's name up
// to its first ".", lower case after the first character.
QString ErrorDisplayText(const QString &message);
QString ErrorDisplayCaption(const QString &exeName);

void ShowError(const QString &message);

// Test seam: receives what the box would show instead of blocking on it.
using TErrorSink = std::function<void(const QString &caption, const QString &text)>;
void SetErrorSinkForTesting(TErrorSink sink);
