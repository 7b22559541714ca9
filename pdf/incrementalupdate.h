#pragma once

#include "pdf/referencescan.h" // kMaxPdfObjectNumber

#include <QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TInputFile;
class TObjectCipher;

// An incremental update: the objects a change made or touched, appended
// after a PDF's unchanged bytes with a cross-reference section of their own
// and a trailer whose /Prev leads to the file's last section. A reader then
// sees the changed document, while every byte that was signed stays where
// it was. qpdf reads documents but writes only whole files, hence this.

// The file's last cross-reference section, as its final "startxref" names it.
struct TLastSection
{
    qint64 Offset = 0;
    bool IsStream = false;    // a cross-reference stream, not a table
    bool EndsWithEol = true;  // the file's last byte ends a line
};

// Finds the last section from the end of the file; std::nullopt with why
// when the end holds no usable "startxref".
std::optional<TLastSection> FindLastSection(const TInputFile &file, QString &why);

// The numbers and generations of objects, in order.
using TObjectNumbers = std::vector<QPDFObjGen>;

class TIncrementalUpdate final
{
public:
    // pdf has been read from the file whose last section is last; nothing in
    // it may have been repaired, and, when it is encrypted, EncryptWith is
    // given its cipher.
    TIncrementalUpdate(QPDF &pdf, const TLastSection &last);
    // The same, with the objects of the file (as pdf's table lists them, in
    // order) and the first number the update may give known already
    // (past /Size, every object the file has and every number its objects
    // refer to, as TReferenceScan finds them), so that no object need be
    // read to learn it. linked, when given, maps numbers of pdf that nothing
    // in the file has to objects of another document (made there, where
    // making them costs nothing): a reference to such a number is written as
    // a reference to a new object holding that one.
    TIncrementalUpdate(QPDF &pdf, const TLastSection &last, TObjectNumbers existing, qint64 firstFree,
                       const std::map<QPDFObjGen, QPDFObjectHandle> *linked = nullptr);

    // An indirect object the document had, changed in memory: it is written
    // under its own number and generation.
    void Changed(QPDFObjectHandle object);

    // The document is encrypted: the objects the update writes are
    // encrypted as its own are (each string and stream with its object's
    // key); the cross-reference section and the trailer are not, and the
    // trailer keeps /Encrypt and /ID. cipher must outlive Bytes().
    void EncryptWith(const TObjectCipher &cipher) { m_cipher = &cipher; }

    // The section to append to the inputSize bytes of the file. Objects the
    // changed ones reach that the file did not have are written too,
    // numbered from the trailer's /Size on, and past every number an object
    // of the file refers to (a reference to nothing reads as null, and must
    // stay so). A stream section follows a stream section, a table a table,
    // unless an offset needs more than the table's ten digits: a stream
    // section then. std::nullopt when the numbers would run past
    // kMaxPdfObjectNumber: only a rewrite, which numbers objects densely,
    // can hold the change then.
    std::optional<std::string> Bytes(qint64 inputSize) const;

private:
    bool isNew(QPDFObjGen id) const { return !std::binary_search(m_existing.begin(), m_existing.end(), id); }

    QPDF &m_pdf;
    TLastSection m_last;
    TObjectNumbers m_existing;
    // The first number the update may give: at least the trailer's /Size,
    // and past every object the file has and every number its objects refer to.
    qint64 m_firstFree = 0;
    std::map<QPDFObjGen, QPDFObjectHandle> m_changed;
    const std::map<QPDFObjGen, QPDFObjectHandle> *m_linked = nullptr;
    const TObjectCipher *m_cipher = nullptr;
};
