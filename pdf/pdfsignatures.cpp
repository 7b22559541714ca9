// What stamping a document meets: signed fields, a certification or a
// field's lock that forbids changing the pages, and whether the file was
// read as it is or repaired.

#include "stamppdf_p.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

namespace {

// Form fields looked at for signatures, and their nesting: bounds for a
// field tree that loops or is absurdly large.
constexpr int kMaxFields = 100000;

} // namespace

// Walked without recursion: field trees come from the file and may be deep
// or loop.
std::vector<QPDFObjectHandle> SignedFields(QPDF &pdf)
{
    std::vector<QPDFObjectHandle> found;
    QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
    if (!form.isDictionary())
        return found;
    QPDFObjectHandle fields = form.getKey("/Fields");
    if (!fields.isArray())
        return found;
    std::vector<std::pair<QPDFObjectHandle, bool>> pending;
    for (QPDFObjectHandle field : fields.getArrayAsVector())
        pending.emplace_back(field, false);
    std::set<QPDFObjGen> seen;
    int visited = 0;
    while (!pending.empty() && ++visited <= kMaxFields) {
        auto [field, parentIsSig] = pending.back();
        pending.pop_back();
        if (!field.isDictionary() || (field.isIndirect() && !seen.insert(field.getObjGen()).second))
            continue;
        QPDFObjectHandle type = field.getKey("/FT");
        const bool isSig = type.isName() ? type.getName() == "/Sig" : parentIsSig;
        if (isSig && field.getKey("/V").isDictionary())
            found.push_back(field);
        QPDFObjectHandle kids = field.getKey("/Kids");
        if (kids.isArray()) {
            for (QPDFObjectHandle kid : kids.getArrayAsVector())
                pending.emplace_back(kid, isSig);
        }
    }
    return found;
}

namespace {

// /P of the first transform of this method among a signature's references.
std::optional<int> referenceLevel(QPDFObjectHandle signature, const std::string &method)
{
    QPDFObjectHandle references = signature.getKey("/Reference");
    if (!references.isArray())
        return std::nullopt;
    for (QPDFObjectHandle reference : references.getArrayAsVector()) {
        if (!reference.isDictionary() || !reference.getKey("/TransformMethod").isNameAndEquals(method))
            continue;
        QPDFObjectHandle params = reference.getKey("/TransformParams");
        QPDFObjectHandle p = params.isDictionary() ? params.getKey("/P") : QPDFObjectHandle::newNull();
        if (p.isInteger())
            return p.getIntValueAsInt();
    }
    return std::nullopt;
}

// A certification signature (/Perms /DocMDP) allows at most filling in
// forms, signing and annotating: a stamp in the pages' content is none of
// these, whatever its level.
QString certificationOf(QPDF &pdf)
{
    QPDFObjectHandle perms = pdf.getRoot().getKey("/Perms");
    QPDFObjectHandle signature = perms.isDictionary() ? perms.getKey("/DocMDP") : QPDFObjectHandle::newNull();
    if (!signature.isDictionary())
        return QString();
    QPDFObjectHandle name = signature.getKey("/Name");
    // 2 is the level when none is given.
    return CertificationText(name.isString() ? QString::fromStdString(name.getUTF8Value()) : QString(),
                             referenceLevel(signature, "/DocMDP").value_or(2));
}

// A signed field whose lock sets document permissions (/Lock /P, or the
// same in the FieldMDP transform the signature carries, which is the part
// its signer signed) forbids changes after signing at the levels of a
// certification, and the same holds: none of them allows a stamp in the
// pages' content. A lock without /P, of all fields or of the fields it
// names (/Action /All, /Include, /Exclude), keeps only the values of form
// fields from changing; a stamp changes none, so such a signature stays
// valid after an appended stamp, as one without a lock does.
QString lockOf(const std::vector<QPDFObjectHandle> &fields)
{
    for (QPDFObjectHandle field : fields) {
        QPDFObjectHandle lock = field.getKey("/Lock");
        std::optional<int> level;
        if (lock.isDictionary() && lock.getKey("/P").isInteger())
            level = lock.getKey("/P").getIntValueAsInt();
        else
            level = referenceLevel(field.getKey("/V"), "/FieldMDP");
        if (!level)
            continue;
        return LockText(QString::fromStdString(QPDFFormFieldObjectHelper(field).getFullyQualifiedName()), *level);
    }
    return QString();
}

} // namespace

TPdfInfo InfoOf(TOpenPdf &open)
{
    TPdfInfo info;
    info.PageCount = int(open.Pages.size());
    const std::vector<QPDFObjectHandle> fields = SignedFields(open.Pdf);
    info.HasSignatures = !fields.empty();
    info.Certification = certificationOf(open.Pdf);
    if (info.Certification.isEmpty()) {
        info.Certification = lockOf(fields);
        info.Locked = !info.Certification.isEmpty();
    }
    for (const QPDFExc &warning : open.Pdf.getWarnings())
        open.Warnings << QString::fromLocal8Bit(warning.what());
    info.Warnings = open.Warnings;
    info.Rebuilt = !info.Warnings.isEmpty() && CrossReferenceRebuilt(open);
    info.RewriteReason = open.RewriteReason;
    if (info.Repaired())
        info.RewriteReason = TRewriteReason::Repaired;
    return info;
}
