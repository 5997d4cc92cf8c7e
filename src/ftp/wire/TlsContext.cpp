#include "ftp/wire/TlsContext.h"

#include <QFile>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace relayon::ftp {
namespace {

QString nameText(const X509_NAME *name)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    // Without ASN1_STRFLGS_ESC_MSB, letters outside ASCII stay UTF-8 instead of becoming backslash
    // escapes, which is the form fromUtf8() below expects.
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char *data = nullptr;
    // The data pointer leads into the BIO's own buffer, so the text has to be copied before
    // BIO_free().
    const long size = BIO_ctrl(bio, BIO_CTRL_INFO, 0, static_cast<void *>(&data));
    QString text = QString::fromUtf8(data, int(size));
    BIO_free(bio);
    return text;
}

QDateTime asn1Time(const ASN1_TIME *time)
{
    tm t{};
    // Null needs its own test because ASN1_TIME_to_tm() would take it for the current time. A
    // missing or unreadable time gives an invalid QDateTime.
    if (!time || ASN1_TIME_to_tm(time, &t) != 1)
        return {};
    // A tm counts years from 1900 and months from 0: tm_year 125 with tm_mon 0 is January 2025.
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec),
                     Qt::UTC);
}

constexpr size_t kMaxUnusedSessions = 8;

// The slot of an SSL that names its TTlsSessions.
int sessionsSlot()
{
    // The index is reserved once, on the first call. A failure is kept as a negative number, which
    // both users of the slot check for.
    static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

} // namespace

QString OpenSslErrorText()
{
    QStringList texts;
    // Each call removes the oldest entry, so the loop ends with the queue empty and a later report
    // does not repeat these errors.
    while (const unsigned long e = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        const QString text = QString::fromLatin1(buffer);
        if (!texts.contains(text)) // OpenSSL repeats itself across layers
            texts << text;
    }
    return texts.join(u"; "_s);
}

TPeerCertificate DescribeCertificate(X509 *cert)
{
    TPeerCertificate info;
    if (!cert)
        return info;
    // Certificates store their version counted from 0: version 3 is encoded as 2.
    info.version = int(X509_get_version(cert)) + 1;
    // The serial number belongs to the certificate, but the BIGNUM and the hex string made from it
    // are ours to free.
    if (BIGNUM *serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
        char *hex = BN_bn2hex(serial);
        info.serialHex = QString::fromLatin1(hex);
        OPENSSL_free(hex);
        BN_free(serial);
    }
    info.subject = nameText(X509_get_subject_name(cert));
    info.issuer = nameText(X509_get_issuer_name(cert));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // If the digest fails, the fingerprint stays empty. Otherwise 32 bytes become 95 characters:
    // 64 digits and 31 colons.
    if (X509_digest(cert, EVP_sha256(), md, &length) == 1)
        info.fingerprint = QString::fromLatin1(QByteArray(reinterpret_cast<char *>(md), int(length)).toHex(':').toUpper());
    info.validUntil = asn1Time(X509_get0_notAfter(cert));
    return info;
}

bool TTlsContext::libraryUsable(QString *why)
{
    SSL_CTX *probe = SSL_CTX_new(TLS_client_method());
    SSL_CTX_free(probe);
    // The queue is drained even when the caller passes no `why`, so nothing from the probe turns
    // up in a later message.
    const QString errors = OpenSslErrorText();
    if (why)
        *why = probe || !errors.isEmpty() ? errors : u"the TLS library cannot make a context"_s;
    return probe != nullptr;
}

void TTlsSessions::offer(SSL_SESSION *session)
{
    TSession kept(session);
    if (!kept || SSL_SESSION_is_resumable(kept.get()) != 1)
        return;
    m_unused.push_back(std::move(kept));
    // A server that hands out more than the data connections take must not
    // fill the memory over a long series of transfers.
    while (m_unused.size() > kMaxUnusedSessions)
        m_unused.pop_front();
}

SSL_SESSION *TTlsSessions::take()
{
    if (!m_unused.empty()) {
        m_taken = std::move(m_unused.back());
        m_unused.pop_back();
    }
    return m_taken.get();
}

bool TTlsContext::collectSessions(SSL *ssl, TTlsSessions *sessions)
{
    // The SSL stores the bare pointer and takes no ownership. False means that the slot could not
    // be reserved or set.
    return sessionsSlot() >= 0 && SSL_set_ex_data(ssl, sessionsSlot(), sessions) == 1;
}

int TTlsContext::newSessionCallback(SSL *ssl, SSL_SESSION *session)
{
    auto *sessions = sessionsSlot() < 0 ? nullptr : static_cast<TTlsSessions *>(SSL_get_ex_data(ssl, sessionsSlot()));
    // No collector was set for this connection; returning 0 leaves the reference with OpenSSL,
    // which releases it.
    if (!sessions)
        return 0;
    sessions->offer(session);
    return 1; // the reference is ours now
}

std::unique_ptr<TTlsContext> TTlsContext::create(const Config &config, QString *error)
{
    std::unique_ptr<TTlsContext> context(new TTlsContext);
    // The configuration is stored before any file is loaded, because passwordCallback() reads
    // keyPassword from it while the key is being loaded.
    context->m_config = config;
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return std::unique_ptr<TTlsContext>();
    };
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        const QString why = OpenSslErrorText();
        return fail(u"TLS is not available: "_s + (why.isEmpty() ? u"the TLS library cannot make a context"_s : why));
    }
    // From here on the destructor frees the SSL_CTX, so every later failure can simply return.
    context->m_ctx = ctx;
    // Older protocols are refused even where the system's policy allows
    // them; no upper limit, so TLS 1.3 is used where the server has it.
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1)
        return fail(u"TLS is not available: "_s + OpenSslErrorText());
    // Data connections resume the control connection's session; the
    // callback keeps the sessions the server hands out (TTlsSessions).
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, newSessionCallback);
    // verifyCallback() reads this slot. The object lives on the heap, so its address stays the
    // same when the unique_ptr is moved to the caller.
    SSL_CTX_set_ex_data(ctx, 0, context.get());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyCallback);

    const bool roots = config.rootCertFile.isEmpty()
        ? SSL_CTX_set_default_verify_paths(ctx) == 1
        : SSL_CTX_load_verify_locations(ctx, QFile::encodeName(config.rootCertFile).constData(), nullptr) == 1;
    if (!roots)
        return fail(u"Could not load the root certificates %1: %2"_s.arg(config.rootCertFile, OpenSslErrorText()));

    // The password callback and its user data must be in place before the key is loaded, since an
    // encrypted key asks for its password at that moment.
    if (!config.certFile.isEmpty()) {
        SSL_CTX_set_default_passwd_cb(ctx, passwordCallback);
        SSL_CTX_set_default_passwd_cb_userdata(ctx, context.get());
        if (SSL_CTX_use_certificate_chain_file(ctx, QFile::encodeName(config.certFile).constData()) != 1)
            return fail(u"Could not load certificate %1: %2"_s.arg(config.certFile, OpenSslErrorText()));
        if (SSL_CTX_use_PrivateKey_file(ctx, QFile::encodeName(config.keyFile).constData(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_check_private_key(ctx) != 1) {
            // The fixed message does not use OpenSSL's texts, so they are dropped here; left in
            // the queue, they would show up in the next unrelated error.
            ERR_clear_error();
            return fail(u"Could not load key, check password."_s);
        }
    }
    return context;
}

TTlsContext::~TTlsContext()
{
    SSL_CTX_free(m_ctx);
}

int TTlsContext::verifyCallback(int preverifyOk, X509_STORE_CTX *store)
{
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *self = ssl ? static_cast<TTlsContext *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), 0)) : nullptr;
    if (self && self->onCertificate)
        self->onCertificate(DescribeCertificate(X509_STORE_CTX_get_current_cert(store)), preverifyOk == 1);
    // The library's verdict is returned unchanged: the listener can watch but not overrule it, and
    // with SSL_VERIFY_PEER a 0 ends the handshake.
    return preverifyOk;
}

int TTlsContext::passwordCallback(char *buffer, int size, int, void *userdata)
{
    auto *self = static_cast<TTlsContext *>(userdata);
    const QByteArray password = self && self->m_config.keyPassword ? self->m_config.keyPassword() : QByteArray();
    // A password longer than OpenSSL's buffer is cut to `size`. No terminator is written, as the
    // returned length tells where it ends; without a keyPassword function that length is 0.
    const int length = std::min<int>(size, int(password.size()));
    std::memcpy(buffer, password.constData(), size_t(length));
    return length;
}

} // namespace relayon::ftp
