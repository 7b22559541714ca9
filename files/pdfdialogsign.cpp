// 電子署名 where the build has NSS: the certificates of the database with a
// key, a PKCS#12 file chosen, the secret asked for in a masked box.

#include "pdfdialogsign.h"

#include "pdfpasswordprompt.h"
#include "pdfsigning.h"
#include "sign/secret.h"
#include "sign/signerror.h"
#include "sign/signidentity.h"
#include "system/apperror.h"
#include "widgets/errordisplay.h"
#include "widgets/filedialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// What an item of the certificate box signs with.
constexpr int kSignerRole = Qt::UserRole; // the nickname, or the file's path
// True when kSignerRole holds a path, false when it holds a nickname; the text alone does not tell
// them apart.
constexpr int kIsFileRole = Qt::UserRole + 1;

// Stands in when the request brings no AskSecret of its own.
std::optional<QByteArray> systemAskSecret(QWidget *parent, const QString &text)
{
    return AskSecretText(parent, QStringLiteral("SignSecretPrompt"), QStringLiteral("署名のパスワードまたは PIN"), text,
                         QStringLiteral("署名"));
}

QString systemAskSignerPath(QWidget *parent, const QString &title, const QString &folder)
{
    return AskOpenFilePath(parent, title, folder, QStringLiteral("PKCS#12 ファイル (*.p12 *.pfx);;すべてのファイル (*)"));
}

// The question Open() puts to the user before signing with a PKCS#12 file.
QString signerQuestion(const TCertificateInfo &info)
{
    // Days are counted in UTC: a time of 00:30 on 1 January at +09:00 shows as 31 December.
    const auto day = [](const QDateTime &time) { return time.toUTC().toString(QStringLiteral("yyyy-MM-dd")); };
    return QStringLiteral("この証明書で署名します。\n\n署名者: ") + info.subject + QStringLiteral("\n発行者: ")
           + info.issuer + QStringLiteral("\n有効期間: ") + day(info.notBefore) + QStringLiteral(" 〜 ")
           + day(info.notAfter) + QStringLiteral("\n\nよろしいですか?");
}

QString certificateText(const TCertificateInfo &info)
{
    // A certificate without a common name is listed by its whole subject, so its item is never
    // left nameless on that account.
    const QString name = info.commonName.isEmpty() ? info.subject : info.commonName;
    return name + QStringLiteral(" (発行者 ") + info.issuer + QStringLiteral("、有効期限 ")
           + info.notAfter.toUTC().toString(QStringLiteral("yyyy-MM-dd")) + u')';
}

// What a prompt needs after the signer was opened: a token may ask again
// when it signs, through the prompt the signer keeps.
struct TPromptState
{
    QWidget *Parent = nullptr;
    std::function<std::optional<QByteArray>(QWidget *, const QString &)> Ask;
    QString Fault; // why the last secret was refused, said above the next
    // Also set when the prompt itself failed; Open() reads it to tell giving up from a refused
    // secret.
    bool Cancelled = false;
};

} // namespace

// The widgets are plain pointers that belong to Group's widget tree, while Identity is owned here.
// The signal handlers keep a reference to this object, so it has to stay at one address and
// outlive their use.
struct TPdfDialogSigning::TData
{
    QString Database;
    std::function<std::optional<QByteArray>(QWidget *, const QString &)> AskSecret;
    std::function<QString(QWidget *, const QString &, const QString &)> AskSignerPath;
    std::function<bool(QWidget *, const QString &)> Confirm;
    QString SignerFolder; // where the last PKCS#12 file was chosen
    // Set by the first List(), whatever came of it.
    bool Listed = false;

    QGroupBox *Group = nullptr;
    QCheckBox *Sign = nullptr;
    QComboBox *Certificates = nullptr;
    QPushButton *Pkcs12 = nullptr;
    QLineEdit *Reason = nullptr;
    QLineEdit *TsaUrl = nullptr;
    QLabel *Problem = nullptr;
    QList<QWidget *> Details; // the second row

    // Set by Open() and dropped by Close(); the sign request handed out is built on it.
    std::unique_ptr<TSignIdentity> Identity;

    // The returned function shares ownership of state, so it still works when a signer keeps it
    // after the call that made it has returned. It reports back through state: Cancelled goes out
    // to the caller, Fault comes in from it.
    TSecretPrompt Prompt(const std::shared_ptr<TPromptState> &state) const
    {
        // Called from NSS's C callback: nothing may be thrown through it.
        return [state](const QString &what) -> std::optional<TSecret> {
            try {
                QString text = what + QStringLiteral(" のパスワードまたは PIN:");
                if (!state->Fault.isEmpty())
                    text = state->Fault + u'\n' + text;
                std::optional<QByteArray> typed = state->Ask(state->Parent, text);
                if (!typed) {
                    state->Cancelled = true;
                    return std::nullopt;
                }
                return TSecret(std::move(*typed));
            } catch (...) {
                // A failure counts as a cancel, which also ends the retry loop in Open().
                state->Cancelled = true;
                return std::nullopt;
            }
        };
    }

    // The database's certificates, listed the first time signing is chosen:
    // a token may ask for its PIN before it shows its keys.
    void List()
    {
        if (Listed)
            return;
        // Marked before the work, so unchecking and checking the box again neither repeats a PIN
        // question nor adds the certificates twice, even after a failure.
        Listed = true;
        auto state = std::make_shared<TPromptState>();
        // Looked up now rather than in the constructor, where the group is not yet inside any
        // window.
        state->Parent = Group->window();
        state->Ask = AskSecret;
        // Most users have never made a database: that is no fault to report.
        if (!QFileInfo(Database).isDir()) {
            Problem->setText(QStringLiteral("証明書データベース (") + QDir::toNativeSeparators(Database)
                             + QStringLiteral(") はありません。PKCS#12 ファイルを選べます"));
            Problem->setVisible(true);
            return;
        }
        try {
            const QList<TCertificateInfo> found = ListSigningCertificates(Database, Prompt(state));
            for (const TCertificateInfo &info : found) {
                Certificates->addItem(certificateText(info));
                const int index = Certificates->count() - 1;
                Certificates->setItemData(index, info.nickname, kSignerRole);
                // ChooseFile() and Open() both rely on this flag, so it is written for nicknames
                // too.
                Certificates->setItemData(index, false, kIsFileRole);
                Certificates->setItemData(index, info.subject, Qt::ToolTipRole);
            }
            if (found.isEmpty())
                Problem->setText(QStringLiteral("署名に使える証明書がありません。PKCS#12 ファイルを選べます"));
        } catch (const TAppError &error) {
            // A PKCS#12 file can still sign; the reason stays in sight.
            Problem->setText(error.message());
        }
        // The label takes up room only when there is something to say: it stays hidden after
        // certificates were found.
        Problem->setVisible(!Problem->text().isEmpty());
    }

    // Adds the chosen file to the certificate box, or finds it there, and selects it. The file is
    // not opened here; its password is asked for in Open().
    void ChooseFile()
    {
        const QString path = AskSignerPath(Group->window(), QStringLiteral("署名に使う PKCS#12 ファイル"),
                                           SignerFolder);
        // An empty path means nothing was chosen; the selection and the remembered folder stay as
        // they were.
        if (path.isEmpty())
            return;
        SignerFolder = QFileInfo(path).absolutePath();
        int index = -1;
        for (int i = 0; i < Certificates->count(); ++i) {
            // The flag is compared as well, so a certificate whose nickname happens to equal the
            // path is not taken for the file.
            if (Certificates->itemData(i, kIsFileRole).toBool() && Certificates->itemData(i, kSignerRole) == path)
                index = i;
        }
        if (index < 0) {
            Certificates->addItem(QFileInfo(path).fileName() + QStringLiteral(" (PKCS#12 ファイル)"));
            index = Certificates->count() - 1;
            Certificates->setItemData(index, path, kSignerRole);
            Certificates->setItemData(index, true, kIsFileRole);
            Certificates->setItemData(index, path, Qt::ToolTipRole);
        }
        // Open() signs with the current item, so choosing a file is enough to make it the signer.
        Certificates->setCurrentIndex(index);
    }

    // The reason and the timestamp only while signing: the page keeps its
    // height otherwise.
    void Enable()
    {
        // Brings the controls in line with the check box. The certificate controls are only greyed
        // out, but the second row, labels included, is hidden as well.
        const bool on = Sign->isChecked();
        for (QWidget *control : std::initializer_list<QWidget *>{Certificates, Pkcs12, Reason, TsaUrl})
            control->setEnabled(on);
        for (QWidget *control : Details)
            control->setVisible(on);
    }
};

// Builds the group without a parent, for the dialog to place in its layout. The certificate
// database is not touched until signing is checked, so opening the dialog asks for no PIN.
TPdfDialogSigning::TPdfDialogSigning(const TPdfStampRequest &request) : m_data(std::make_unique<TData>())
{
    TData &d = *m_data;
    d.Database = request.SignDatabase.isEmpty() ? DefaultNssDatabase() : request.SignDatabase;
    d.AskSecret = request.AskSecret ? request.AskSecret : systemAskSecret;
    d.AskSignerPath = request.AskSignerPath ? request.AskSignerPath : systemAskSignerPath;
    d.Confirm = request.Confirm;
    d.SignerFolder = request.Folder;

    d.Group = new QGroupBox(QStringLiteral("電子署名"));
    d.Group->setObjectName(QStringLiteral("GroupSign"));
    d.Group->setAccessibleName(QStringLiteral("電子署名"));
    d.Sign = new QCheckBox(QStringLiteral("署名する(&E)"));
    d.Sign->setObjectName(QStringLiteral("CheckSign"));
    d.Sign->setAccessibleName(QStringLiteral("押印した PDF に電子署名する"));
    d.Certificates = new QComboBox;
    d.Certificates->setObjectName(QStringLiteral("ComboCertificate"));
    d.Certificates->setAccessibleName(QStringLiteral("署名に使う証明書"));
    // Sized by a fixed minimum of characters instead of the longest item, since names with issuer
    // and expiry can be long and would widen the dialog.
    d.Certificates->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    d.Certificates->setMinimumContentsLength(16);
    d.Certificates->view()->setAccessibleName(d.Certificates->accessibleName());
    d.Pkcs12 = new QPushButton(QStringLiteral("PKCS#12 ファイル(&K)…"));
    d.Pkcs12->setObjectName(QStringLiteral("ButtonPkcs12"));
    d.Pkcs12->setAccessibleName(QStringLiteral("署名に使う PKCS#12 ファイルを選ぶ"));
    // Keeps Enter in one of the dialog's text fields from pressing this button and opening the
    // file chooser.
    d.Pkcs12->setAutoDefault(false);
    d.Reason = new QLineEdit;
    d.Reason->setObjectName(QStringLiteral("EditReason"));
    d.Reason->setAccessibleName(QStringLiteral("署名の理由 (省略可)"));
    d.TsaUrl = new QLineEdit;
    d.TsaUrl->setObjectName(QStringLiteral("EditTsaUrl"));
    d.TsaUrl->setAccessibleName(QStringLiteral("時刻認証局の URL (省略可)"));
    d.TsaUrl->setPlaceholderText(QStringLiteral("http://… (省略するとタイムスタンプなし)"));
    d.Problem = new QLabel;
    d.Problem->setObjectName(QStringLiteral("LabelSignProblem"));
    d.Problem->setAccessibleName(QStringLiteral("証明書の一覧について"));
    d.Problem->setWordWrap(true);
    d.Problem->hide();

    const auto labelled = [](const QString &caption, QWidget *control) {
        auto *label = new QLabel(caption);
        // The buddy makes the caption's shortcut key move the focus to the control.
        label->setBuddy(control);
        label->setAccessibleName(control->accessibleName());
        return label;
    };
    auto *grid = new QGridLayout(d.Group);
    grid->addWidget(d.Sign, 0, 0);
    grid->addWidget(labelled(QStringLiteral("証明書(&F):"), d.Certificates), 0, 1);
    grid->addWidget(d.Certificates, 0, 2, 1, 2);
    grid->addWidget(d.Pkcs12, 0, 4);
    d.Details = {labelled(QStringLiteral("理由(&R):"), d.Reason), d.Reason,
                 labelled(QStringLiteral("時刻認証局(&T):"), d.TsaUrl), d.TsaUrl};
    // Starts at column 1, under the certificate caption: the reason's caption and field go to
    // columns 1 and 2, the timestamp's to 3 and 4. The order of Details therefore sets the layout.
    for (int column = 0; column < d.Details.size(); ++column)
        grid->addWidget(d.Details[column], 1, column + 1);
    grid->addWidget(d.Problem, 2, 1, 1, 4);
    // Columns 2 and 4 hold the two text fields, so these share the spare width.
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(4, 1);
    // Sets the unchecked state once by hand, as toggled fires only on a change.
    d.Enable();

    // The list is filled before the controls are enabled, so they become usable with their items
    // in place. Guarded keeps exceptions from passing through Qt's signal delivery.
    QObject::connect(d.Sign, &QCheckBox::toggled, d.Group, [&d](bool on) {
        Guarded([&] {
            if (on)
                d.List();
            d.Enable();
        });
    });
    QObject::connect(d.Pkcs12, &QPushButton::clicked, d.Group, [&d] { Guarded([&] { d.ChooseFile(); }); });
}

// Defined here because the unique_ptr needs the complete TData to delete it.
TPdfDialogSigning::~TPdfDialogSigning() = default;

QWidget *TPdfDialogSigning::Group() const
{
    return m_data->Group;
}

// Captions and the problem label are left out, as they take no focus.
QList<QWidget *> TPdfDialogSigning::Controls() const
{
    const TData &d = *m_data;
    return {d.Sign, d.Certificates, d.Pkcs12, d.Reason, d.TsaUrl};
}

bool TPdfDialogSigning::Wanted() const
{
    return m_data->Sign->isChecked();
}

// Turns the selected item into an open signer and a request to sign with. The secret is asked for
// in a loop that ends on success, on a cancel or on a failure other than a wrong secret.
std::optional<TPdfSignRequest> TPdfDialogSigning::Open(QWidget *parent, const QDateTime &now)
{
    TData &d = *m_data;
    // Lets an earlier signer go first, so a failure or cancel below leaves none open.
    Close();
    const int index = d.Certificates->currentIndex();
    // The index is -1 while the box is empty, as with no certificate found and no file chosen.
    if (index < 0)
        throw TAppError(QStringLiteral("署名に使う証明書か PKCS#12 ファイルを選んでください"));
    const QString signer = d.Certificates->itemData(index, kSignerRole).toString();
    TSignerSource source = SignerSourceFromText(signer, d.Database);
    if (d.Certificates->itemData(index, kIsFileRole).toBool()) {
        // A file by what it was chosen as, whatever its name ends in.
        source.kind = TSignerSource::Kind::Pkcs12File;
        source.file = signer;
    }
    // Fresh for each call, so a cancel or fault from an earlier attempt does not carry over.
    auto state = std::make_shared<TPromptState>();
    state->Parent = parent;
    state->Ask = d.AskSecret;
    for (;;) {
        try {
            d.Identity = TSignIdentity::Open(source, d.Prompt(state), now);
            break;
        } catch (const TSignError &error) {
            // Checked before the kind of failure: a cancelled prompt comes back as a TSignError
            // too, and must neither be reported nor asked again.
            if (state->Cancelled)
                return std::nullopt;
            if (error.failure() != TSignFailure::WrongSecret)
                throw;
            // The next round's prompt shows this above its question.
            state->Fault = error.message();
        }
    }
    // A file's certificate is seen only once its password opened it: its
    // subject is shown before anything is signed with it.
    if (source.kind == TSignerSource::Kind::Pkcs12File && d.Confirm
        && !d.Confirm(parent, signerQuestion(d.Identity->Certificate()))) {
        // The key was already unlocked to show the certificate, so a refusal has to release it.
        Close();
        return std::nullopt;
    }
    // Identity stays open past the return, because the request is used with it; the caller ends
    // that with Close().
    return PdfSignRequest(*d.Identity, d.Reason->text().trimmed(), d.TsaUrl->text().trimmed(), now);
}

void TPdfDialogSigning::Close()
{
    // Does nothing when no signer is open, so Open() can call it unconditionally.
    m_data->Identity.reset();
}

// Checks against the same database that signing uses. This build always gives a list; nullopt is
// left to the one that cannot check.
std::optional<QStringList> TPdfDialogSigning::SignatureLines(const QString &path, const QDateTime &now,
                                                             const QByteArray &password) const
{
    return VerifyPdfSignatures(path, m_data->Database, now, password).Lines;
}
