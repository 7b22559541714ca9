#pragma once

#include "system/apperror.h"

#include <QStringList>

// Why signing, or a step before it, failed: what a caller must tell apart
// (a dialog asks for the PIN again after WrongSecret, a command line does
// not). The sentence of each is written once, in signmessages.cpp.
enum class TSignFailure {
    DatabaseUnavailable, // names: the database folder
    FileUnreadable, // names: the file
    WrongSecret, // names: what the secret opens (a file, a token)
    NoSecret, // names: what the secret opens
    NoSignerKey, // names: the file or the certificate
    CertificateNotFound, // names: the nickname, the database folder
    KeyNotFound, // names: the certificate's subject
    NotYetValid, // names: the subject, the first and the last day it is valid
    Expired, // names: the subject, the first and the last day it is valid
    SigningFailed, // names: the certificate's subject
    TimestampUrl, // names: the URL
    TimestampUnreachable, // names: the URL
    TimestampRefused, // names: the URL
    TimestampMalformed, // names: the URL
    TimestampMismatch, // names: the URL
    SignatureMalformed, // names: none
};

class TSignError final : public TAppError
{
public:
    TSignError(TSignFailure failure, QString message) : TAppError(std::move(message)), m_failure(failure) {}

    TSignFailure failure() const noexcept { return m_failure; }

private:
    TSignFailure m_failure;
};

// The error of a failure, its sentence naming what it concerns, with the
// system's reason (NSS's, the network's) in brackets.
TSignError SignError(TSignFailure failure, const QStringList &names, const QString &reason = QString());
