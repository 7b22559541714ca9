#pragma once

// The objects of an appended update in PDF syntax: the part of its writer
// that turns qpdf's objects into bytes. Internal to pdf/.

#include "incrementalupdate.h"
#include "pdfencrypt_p.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

// name, decoded as qpdf holds it, appended as a name token: every byte but
// the regular characters written as #xx.
void PutName(std::string &out, const std::string &name);
void PutNumber(std::string &out, long long value);

// What a deflated stream's dictionary holds more than a plain one's.
constexpr size_t kFlateKeySize = sizeof(" /Filter /FlateDecode") - 1;
// The data deflated by qpdf's own Flate pipeline, at its compression level.
std::string Deflated(const unsigned char *data, size_t size);

// Writes objects in PDF syntax, with references to the objects the update
// adds renumbered; qpdf's own unparse() would give those qpdf's numbers,
// and would spoil names (see nameToken).
class TUpdateSerializer final
{
public:
    // existing: the file's own objects, written as references as they are;
    // new objects get numbers from firstNumber on, in the order first
    // reached. linked: stand-in numbers of the file's document that name
    // objects made in a document of their own.
    TUpdateSerializer(QPDF &pdf, const TObjectNumbers &existing, int firstNumber,
                      const std::map<QPDFObjGen, QPDFObjectHandle> *linked);
    Q_DISABLE_COPY_MOVE(TUpdateSerializer)

    // Strings and streams written from now on in the bodies of indirect
    // objects are encrypted as cipher says, each with its object's key.
    void EncryptWith(const TObjectCipher *cipher) { m_cipher = cipher; }

    // The body of the indirect object id: its value, or a stream's
    // dictionary and data.
    void PutIndirect(std::string &out, QPDFObjGen id, QPDFObjectHandle object);
    // top: the object itself, not a reference to it.
    void PutValue(std::string &out, QPDFObjectHandle value, bool top = false);
    // extra, when given, is a stream's own /Length, which replaces any there.
    void PutDictionary(std::string &out, QPDFObjectHandle dictionary, const std::string &extra);
    // The next object the update adds, to be written after the ones before,
    // with the number it was given.
    std::optional<std::pair<int, QPDFObjectHandle>> TakeAdded();
    int NextNumber() const { return m_next; }
    int Allocate() { return m_next++; }

private:
    bool isExisting(QPDFObjectHandle object) const;
    void putReference(std::string &out, QPDFObjectHandle value);
    void putString(std::string &out, QPDFObjectHandle value);

    QPDF &m_pdf;
    const TObjectNumbers &m_existing;
    const std::map<QPDFObjGen, QPDFObjectHandle> *m_linked;
    int m_next;
    std::map<std::pair<const QPDF *, QPDFObjGen>, int> m_numbers;
    std::deque<std::pair<int, QPDFObjectHandle>> m_queue;
    const TObjectCipher *m_cipher = nullptr;
    // The indirect object being written, whose key its strings take; none
    // for a trailer, whose strings (the /ID) are never encrypted.
    std::optional<QPDFObjGen> m_writing;
};
