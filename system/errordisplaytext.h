#pragma once

#include <QString>

// The text the standard error display shows for a message: it gets a closing
// "." when it ends in a character above "." (letters, digits, Japanese
// text). Here, below the display itself, so that code which words several
// failures as one (and has no display of its own) ends each the same way.
QString ErrorDisplayText(const QString &message);
