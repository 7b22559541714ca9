#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QWidget;
class TPdfStampSession;

// Opens the session on path as TPdfStampSession::Open does; a file locked
// with a password is asked for it in a small modal box, again after a
// wrong one, until it opens or the user cancels. False on a cancel: the
// session then holds no document. Throws TAppError for every other
// refusal. What is typed lives only as long as the box and the session.
bool OpenAskingPassword(QWidget *parent, TPdfStampSession &session, const QString &path);

// The small modal box that asks for a password or PIN, masked, named
// objectName, with text above the field and okText on its OK button:
// what was typed, as UTF-8, or nullopt on a cancel. No other copy of it
// is left behind; the caller wipes the one returned once used.
std::optional<QByteArray> AskSecretText(QWidget *parent, const QString &objectName, const QString &title,
                                        const QString &text, const QString &okText);
