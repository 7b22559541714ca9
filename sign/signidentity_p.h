#pragma once

#include "sign/nss_p.h"
#include "sign/signidentity.h"

#include <QTemporaryDir>

struct TSignIdentityData
{
    SignNss::TPromptContext prompt;
    // A PKCS#12 file's own database: its folder, and its slot, closed (and
    // the folder removed) after the certificate and key are let go.
    std::unique_ptr<QTemporaryDir> ownFolder;
    SignNss::TUniqueSlot ownSlot;
    SignNss::TUniqueCert cert;
    SignNss::TUniqueKey key;
    TCertificateInfo info;

    ~TSignIdentityData();
};

TCertificateInfo CertificateInfoOf(CERTCertificate *cert);
