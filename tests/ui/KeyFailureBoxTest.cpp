// The error box of a connection refused over the server's key: every kind
// of key refusal shows the key in a fixed-pitch font, the warning and the
// way out, whatever else the box says.

#include "ui/TransferStatus.h"
#include "ui/WindowHost.h"

#include "sftp/SshDiagnosis.h"
#include "testsupport/GuiApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <string_view>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

const QString kServer = u"sftp://sftp.example.org:22"_s;
const QString kSshKey = u"SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"_s;
const QString kCertificate =
    u"3A:9F:1C:00:B2:7E:44:D1:08:6C:AA:5B:E3:19:72:0D:9E:41:C8:27:F0:63:BD:15:8A:2E:D4:70:1B:C6:93:5F"_s;

QString sshText(sftp::TSshFailure failure)
{
    sftp::TSshDiagnosis diagnosis;
    diagnosis.failure = failure;
    diagnosis.keyType = u"ED25519"_s;
    diagnosis.fingerprint = kSshKey;
    return u"Cannot connect to "_s + kServer + u": "_s + diagnosis.text(kServer);
}

struct TShownBox {
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

TShownBox showErrorBox(TWindowHost &host, const QString &text)
{
    TShownBox shown;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = {box->text(), box->textFormat()};
        box->button(QMessageBox::Ok)->click();
    });
    host.errorBox(text);
    return shown;
}

} // namespace

TEST(KeyFailureBox, EveryRefusedKeyShowsItsFingerprintTheWarningAndTheWayOut)
{
    test::EnsureGuiApp();
    TTransferStatus status;
    status.showWindow(u"Task: demo"_s, kServer, u"Copy files"_s);
    TWindowHost host(status);
    const struct {
        const char *kind;
        QString text;
        QString fingerprint;
        bool forget;
    } rows[] = {
        {"changed", sshText(sftp::TSshFailure::HostKeyChanged), kSshKey, true},
        {"not the task's", sshText(sftp::TSshFailure::HostKeyNotPinned), kSshKey, true},
        {"unknown", sshText(sftp::TSshFailure::HostKeyUnknown), kSshKey, true},
        {"certificate",
         u"Cannot connect to ftps://ftp.example.org: Error verifying server certificate. The server's certificate "
         "has the SHA-256 fingerprint "_s
             + kCertificate + u"."_s,
         kCertificate, false},
    };
    for (const auto &row : rows) {
        const TShownBox shown = showErrorBox(host, row.text);
        EXPECT_EQ(shown.format, Qt::RichText) << row.kind;
        EXPECT_TRUE(shown.text.contains(u"<pre>"_s + row.fingerprint + u"</pre>"_s))
            << row.kind << ": " << shown.text.toStdString();
        EXPECT_TRUE(shown.text.contains(u"listening in"_s)) << row.kind << ": " << shown.text.toStdString();
        EXPECT_EQ(shown.text.contains(u"\"Forget\""_s.toHtmlEscaped()), row.forget)
            << row.kind << ": " << shown.text.toStdString();
        if (std::string_view(row.kind) == "changed") {
            EXPECT_TRUE(shown.text.contains(u"ED25519"_s)) << shown.text.toStdString();
        }
    }

    // Any other failure, even one quoting markup, stays plain text.
    const TShownBox plain = showErrorBox(host, u"Cannot connect: 530 <b>Login incorrect</b>"_s);
    EXPECT_EQ(plain.format, Qt::PlainText);
    EXPECT_EQ(plain.text, u"Cannot connect: 530 <b>Login incorrect</b>"_s);
}
