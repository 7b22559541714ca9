#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

// A password or PIN on its way from the caller to NSS. It is never copied,
// and its bytes are overwritten when it goes.
class TSecret final
{
public:
    TSecret() = default;
    explicit TSecret(QByteArray utf8) : m_utf8(std::move(utf8)) {}
    // Takes the text and overwrites the caller's copy.
    static TSecret FromText(QString &text);
    ~TSecret() { Wipe(); }
    TSecret(TSecret &&other) noexcept : m_utf8(std::move(other.m_utf8)) {}
    TSecret &operator=(TSecret &&other) noexcept;
    TSecret(const TSecret &) = delete;
    TSecret &operator=(const TSecret &) = delete;

    // UTF-8, without a terminating NUL of its own (QByteArray keeps one).
    const QByteArray &Utf8() const { return m_utf8; }
    void Wipe();

private:
    QByteArray m_utf8;
};

// Overwrites bytes in a way the compiler may not leave out.
void WipeBytes(void *data, std::size_t size);

// Asked for the secret that opens what is named ("/path/key.p12",
// "トークン MyToken"); an empty answer cancels. The library asks once per
// opening: a wrong secret is a TSignError of TSignFailure::WrongSecret, and
// the caller may ask its user again and open again.
using TSecretPrompt = std::function<std::optional<TSecret>(const QString &what)>;
