#pragma once

#include "system/errordisplaytext.h"

#include <QString>

#include <functional>

class QWidget;

// The standard error display: a message box with the error icon and an OK
// button. The text is ErrorDisplayText's; the caption is the executable's
// name up to its first ".", lower case after the first character.
QString ErrorDisplayCaption(const QString &exeName);

// Never shows an empty box: an empty message is shown as an unexpected error.
void ShowError(const QString &message);

// The one boundary between our code and Qt's event loop, around every
// handler, the create and close sequences and the saves at the end of a
// session: runs `action` and turns whatever it throws into a text for
// `report` (ShowError when none is given). Nothing leaves it, not even
// std::bad_alloc. `doing` names what was being done ("保存"), for failures
// that bring no text of their own. Returns whether `action` ran to its end.
using TErrorReport = std::function<void(const QString &text)>;
bool Guarded(const std::function<void()> &action, const QString &doing = QString(),
             const TErrorReport &report = TErrorReport()) noexcept;

// Writes the text on standard error, for a process nobody may be watching.
void ReportOnStandardError(const QString &text) noexcept;

// Test seam: receives what the box would show instead of blocking on it.
using TErrorSink = std::function<void(const QString &caption, const QString &text)>;
void SetErrorSinkForTesting(TErrorSink sink);
