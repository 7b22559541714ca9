#pragma once

// An encrypted document's standard security handler, as an appended update
// follows it: every string and stream the update writes is encrypted with
// the key of the object it is written in, so that the update reads as the
// rest of the file does. Internal to pdf/.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

#include <cstddef>
#include <optional>
#include <string>

class TObjectCipher final
{
public:
    // What the strings or the streams are encrypted with: AES-128 up to R4,
    // AES-256 from R5 on.
    enum class Method { None, Rc4, Aes };

    // The cipher of pdf's encryption, from the key qpdf found opening it;
    // nullopt when pdf is not encrypted, or encrypted in a way an update
    // cannot follow (a crypt filter qpdf does not know, a key it lacks).
    static std::optional<TObjectCipher> Of(QPDF &pdf);

    // A string of the object id, as its bytes are to be written.
    std::string String(QPDFObjGen id, const std::string &plain) const;
    // A stream's data (filtered already) of the object id, as written;
    // metadata says the stream is the document's XMP, which a file may keep
    // readable (/EncryptMetadata false).
    std::string Stream(QPDFObjGen id, const std::string &data, bool metadata) const;

    // Whether a stream's data comes out of Stream as it went in.
    bool LeavesStreamsPlain(bool metadata) const;

private:
    TObjectCipher() = default;

    std::string encrypted(Method method, QPDFObjGen id, const std::string &plain) const;
    std::string objectKey(QPDFObjGen id, Method method) const;

    std::string m_key;
    int m_revision = 0;
    Method m_strings = Method::None;
    Method m_streams = Method::None;
    bool m_encryptsMetadata = true;
};
