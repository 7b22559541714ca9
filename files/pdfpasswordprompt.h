#pragma once

#include <QString>

class QWidget;
class TPdfStampSession;

// Opens the session on path as TPdfStampSession::Open does; a file locked
// with a password is asked for it in a small modal box, again after a
// wrong one, until it opens or the user cancels. False on a cancel: the
// session then holds no document. Throws TAppError for every other
// refusal. What is typed lives only as long as the box and the session.
bool OpenAskingPassword(QWidget *parent, TPdfStampSession &session, const QString &path);
