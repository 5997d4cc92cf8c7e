// Writes a PNG of the error box of a changed SSH host key into
// <build>/screenshots/, so that its look can be checked by eye.

#include "ui/TransferStatus.h"
#include "ui/WindowHost.h"

#include "sftp/SshDiagnosis.h"
#include "testsupport/GuiApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

TEST(ScreenshotsKeyFailure, ChangedHostKeyBox)
{
    test::EnsureGuiApp();
    const QString folder = QCoreApplication::applicationDirPath() + u"/../screenshots"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    TTransferStatus status;
    status.showWindow(u"Task: myapp"_s, u"sftp://sftp.example.org:22/pub"_s, u"Copy files"_s);
    TWindowHost host(status);
    sftp::TSshDiagnosis changed;
    changed.failure = sftp::TSshFailure::HostKeyChanged;
    changed.keyType = u"ED25519"_s;
    changed.fingerprint = u"SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"_s;
    const QString server = u"sftp://sftp.example.org:22"_s;
    const QString path = QDir(folder).filePath(u"error-host-key-changed.png"_s);
    bool saved = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTest::qWait(20);
        }
        saved = box->grab().save(path);
        box->button(QMessageBox::Ok)->click();
    });
    host.errorBox(u"Cannot connect to "_s + server + u": "_s + changed.text(server));
    EXPECT_TRUE(saved) << path.toStdString();
}
