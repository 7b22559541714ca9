#include "pdfencrypt_p.h"

#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <memory>

namespace {

using TMethod = TObjectCipher::Method;

// qpdf's word for a crypt filter; nullopt for one it does not know, whose
// objects an update could not write as the file's readers expect.
std::optional<TMethod> methodOf(QPDF::encryption_method_e method)
{
    switch (method) {
    case QPDF::e_none: // the /Identity filter
        return TMethod::None;
    case QPDF::e_rc4:
        return TMethod::Rc4;
    case QPDF::e_aes:
    case QPDF::e_aesv3:
        return TMethod::Aes;
    case QPDF::e_unknown:
        break;
    }
    return std::nullopt;
}

constexpr size_t kAesBlock = QPDFCryptoImpl::rijndael_buf_size;

} // namespace

std::optional<TObjectCipher> TObjectCipher::Of(QPDF &pdf)
{
    int revision = 0, permissions = 0, version = 0;
    QPDF::encryption_method_e streams = QPDF::e_none, strings = QPDF::e_none, files = QPDF::e_none;
    if (!pdf.isEncrypted(revision, permissions, version, streams, strings, files))
        return std::nullopt;
    QPDFObjectHandle encrypt = pdf.getTrailer().getKey("/Encrypt");
    if (!encrypt.isDictionary() || !encrypt.getKey("/Filter").isNameAndEquals("/Standard"))
        return std::nullopt;
    TObjectCipher cipher;
    cipher.m_key = pdf.getEncryptionKey();
    cipher.m_revision = revision;
    if (version < 4) {
        // Before crypt filters every string and stream is RC4; qpdf reports
        // no method for such files.
        cipher.m_strings = cipher.m_streams = Method::Rc4;
    } else {
        const std::optional<Method> forStrings = methodOf(strings), forStreams = methodOf(streams);
        if (!forStrings || !forStreams)
            return std::nullopt;
        cipher.m_strings = *forStrings;
        cipher.m_streams = *forStreams;
        QPDFObjectHandle metadata = encrypt.getKey("/EncryptMetadata");
        cipher.m_encryptsMetadata = !metadata.isBool() || metadata.getBoolValue();
    }
    // R5 and R6 use the 32-byte file key itself, with AES-256 only.
    const bool keyFits = revision >= 5 ? cipher.m_key.size() == 32 : !cipher.m_key.empty() && cipher.m_key.size() <= 16;
    if (!keyFits || (revision >= 5 && (cipher.m_strings == Method::Rc4 || cipher.m_streams == Method::Rc4)))
        return std::nullopt;
    return cipher;
}

std::string TObjectCipher::String(QPDFObjGen id, const std::string &plain) const
{
    return encrypted(m_strings, id, plain);
}

std::string TObjectCipher::Stream(QPDFObjGen id, const std::string &data, bool metadata) const
{
    return LeavesStreamsPlain(metadata) ? data : encrypted(m_streams, id, data);
}

bool TObjectCipher::LeavesStreamsPlain(bool metadata) const
{
    return m_streams == Method::None || (metadata && !m_encryptsMetadata);
}

// The key of one object. qpdf derives it too, but only in a private member
// (QPDF::getKeyForObject), so it is derived here, with qpdf's MD5: for R2 to
// R4 the MD5 of the file key, the object number's low three bytes and the
// generation's low two (least significant first), and "sAlT" for AES, cut
// to the file key's length plus five, at most 16 bytes; from R5 on the file
// key itself.
std::string TObjectCipher::objectKey(QPDFObjGen id, Method method) const
{
    if (m_revision >= 5)
        return m_key;
    std::string input = m_key;
    const unsigned number = unsigned(id.getObj()), generation = unsigned(id.getGen());
    for (int shift = 0; shift < 24; shift += 8)
        input += char((number >> shift) & 0xff);
    for (int shift = 0; shift < 16; shift += 8)
        input += char((generation >> shift) & 0xff);
    if (method == Method::Aes)
        input += "sAlT";
    const std::shared_ptr<QPDFCryptoImpl> crypto = QPDFCryptoProvider::getImpl();
    QPDFCryptoImpl::MD5_Digest digest;
    crypto->MD5_init();
    crypto->MD5_update(reinterpret_cast<const unsigned char *>(input.data()), input.size());
    crypto->MD5_finalize();
    crypto->MD5_digest(digest);
    return std::string(reinterpret_cast<const char *>(digest), std::min<size_t>(m_key.size() + 5, sizeof digest));
}

// qpdf's own RC4 and AES (its crypto provider's), which its writer uses;
// its pipelines around them (the IV written first, the padding) are not
// installed with it, so those few lines are here: AES in CBC mode with a
// random 16-byte IV before the data and PKCS#7 padding, a whole block of
// it when the data fills its last block.
std::string TObjectCipher::encrypted(Method method, QPDFObjGen id, const std::string &plain) const
{
    if (method == Method::None)
        return plain;
    const std::string key = objectKey(id, method);
    const std::shared_ptr<QPDFCryptoImpl> crypto = QPDFCryptoProvider::getImpl();
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.data());
    if (method == Method::Rc4) {
        std::string out(plain.size(), '\0');
        crypto->RC4_init(keyBytes, int(key.size()));
        crypto->RC4_process(reinterpret_cast<const unsigned char *>(plain.data()), plain.size(),
                            reinterpret_cast<unsigned char *>(out.data()));
        crypto->RC4_finalize();
        return out;
    }
    const size_t pad = kAesBlock - plain.size() % kAesBlock;
    std::string padded = plain;
    padded.append(pad, char(pad));
    unsigned char chain[kAesBlock];
    QUtil::initializeWithRandomBytes(chain, sizeof chain);
    std::string out(reinterpret_cast<const char *>(chain), sizeof chain);
    out.resize(sizeof chain + padded.size());
    // The provider keeps chaining through this block as it goes.
    crypto->rijndael_init(true, keyBytes, key.size(), true, chain);
    auto *in = reinterpret_cast<unsigned char *>(padded.data());
    auto *to = reinterpret_cast<unsigned char *>(out.data()) + sizeof chain;
    for (size_t at = 0; at < padded.size(); at += kAesBlock)
        crypto->rijndael_process(in + at, to + at);
    crypto->rijndael_finalize();
    return out;
}
