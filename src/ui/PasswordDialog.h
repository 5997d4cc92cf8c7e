#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPoint>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace relayon {

enum class TPasswordResult { Ok, Cancel, Skip };

// Asks for a password: FTP server and proxy passwords missing from a task,
// the password of a private key at program start.
class TPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDialog(QWidget *parent = nullptr);

    // Placed at `APos` (centred for NoPosition). "Skip" is shown with
    // `Skip`, the encryption depth with `Enc`. On OK `Pwd` receives the
    // typed text and `EncMode` the depth: 0 automatic, 1 128 bit, 2 256 bit.
    TPasswordResult Execute(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                            bool Enc, QString &Pwd, int &EncMode);
    TPasswordResult Execute(QPoint APos, const QString &Title, const QString &Prompt, QString &Pwd);
    // Centred, without "Skip" and the encryption depth.
    TPasswordResult Execute(const QString &Title, const QString &Prompt, QString &Pwd);
    // The same for a password kept in the system's code page.
    TPasswordResult Execute(const QString &Title, const QString &Prompt, QByteArray &Pwd);

    QLabel *lblPrompt = nullptr;
    QLineEdit *edtPwd = nullptr;
    QToolButton *bbPaste = nullptr;
    QGroupBox *gbEncrypt = nullptr;
    QRadioButton *rbEncAuto = nullptr;
    QRadioButton *rbEnc128 = nullptr;
    QRadioButton *rbEnc256 = nullptr;
    QPushButton *btnSkip = nullptr;
    QPushButton *OKBtn = nullptr;

private:
    void paste();
    void setEncMode(int encMode);
    int encMode() const;
};

} // namespace relayon
