#pragma once

#include "tasks/FtpSettings.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;

namespace relayon {

// The proxy part of a server's parameters. The methods offered are the
// proxy modes 1 to 6; confirming always leaves one of them.
class TFtpProxyDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFtpProxyDialog(QWidget *parent = nullptr);

    // True on OK, and then `AProxyPar` holds the edited values.
    bool Execute(TFtpProxyParams &AProxyPar, bool ShowPwd);

    // The radio button of each method, in the order of the modes 1 to 6.
    QGroupBox *rgMethod = nullptr;
    QButtonGroup *methods = nullptr;
    QLineEdit *edProxy = nullptr;
    QLineEdit *edtPort = nullptr;
    QLineEdit *edUser = nullptr;
    QLineEdit *edProxyPwd = nullptr;
    QCheckBox *cbShowPwd = nullptr;

    void accept() override;
};

} // namespace relayon
