#include "secret.h"

TSecret TSecret::FromText(QString &text)
{
    TSecret secret(text.toUtf8());
    WipeBytes(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
    return secret;
}

TSecret &TSecret::operator=(TSecret &&other) noexcept
{
    if (this != &other) {
        Wipe();
        m_utf8 = std::move(other.m_utf8);
    }
    return *this;
}

void TSecret::Wipe()
{
    // Only a buffer of our own is overwritten: a shared one (a copy the
    // caller kept) is the caller's to wipe.
    if (m_utf8.isDetached())
        WipeBytes(m_utf8.data(), std::size_t(m_utf8.size()));
    m_utf8.clear();
}

void WipeBytes(void *data, std::size_t size)
{
    // The NSS of this system exports no PORT_SafeZero; stores through a
    // volatile pointer are kept by the compiler.
    auto *bytes = static_cast<volatile unsigned char *>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}
